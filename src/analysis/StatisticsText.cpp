/*
 * Turns FileStatistics into table text. statisticsColumns names the columns, and statisticsCells
 * gives one row of cells per file in the same order. statisticsTabText joins both into
 * tab-separated lines ended by CR LF. The small helpers format one kind of value each and return
 * an empty string for an unset one, so missing values become empty cells.
 */
#include "StatisticsText.h"

#include "text/TextRules.h"

namespace lmrk::analysis {

namespace {

QString reading(const std::optional<double> &value, const QLocale &locale)
{
    // Readings and limits use seven significant digits whatever the log's own precision.
    return value ? text::sevenDigits(*value, locale) : QString();
}

QString moment(const std::optional<LogMoment> &at)
{
    if (!at)
        return {};
    // A local time is shown to the minute; a moment without one falls back to its stamp as
    // received.
    return at->local ? at->local->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : at->stamp;
}

// A figure made from the readings: one significant digit more than the readings show.
QString derived(const std::optional<double> &value, int readingDigits, const QLocale &locale)
{
    // Logs whose readings show at most 3 significant digits get a mean and deviation with 4.
    return value ? text::withDigits(*value, readingDigits + 1, locale) : QString();
}

// Hours and minutes with their units ("26 h 5 min", "40 min"). Stamps run forward, but a
// clock put back an hour can make local times run back: such a duration keeps its sign.
QString hoursAndMinutes(qint64 seconds)
{
    // Leftover seconds are dropped, not rounded: 3599 s gives "59 min", 3600 s gives "1 h 0 min",
    // and -90 s gives "-1 min".
    const qint64 minutes = qAbs(seconds) / 60;
    const QString sign = seconds < 0 ? QStringLiteral("-") : QString();
    if (minutes < 60)
        return QStringLiteral("%1%2 min").arg(sign).arg(minutes);
    return QStringLiteral("%1%2 h %3 min").arg(sign).arg(minutes / 60).arg(minutes % 60);
}

QString duration(const std::optional<qint64> &seconds)
{
    return seconds ? hoursAndMinutes(*seconds) : QString();
}

// Counts, slots and file numbers go through text::decimal, not through the user's locale.
QString count(qint64 value)
{
    return text::decimal(value);
}

} // namespace

QLocale userLocale()
{
    QLocale locale;
    // With the group separator left out, 1234.5 is never written with a thousands separator,
    // whatever the locale.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QStringList statisticsColumns()
{
    return {QStringLiteral("File"),         QStringLiteral("Number"),       QStringLiteral("Date"),
            QStringLiteral("Entries"),      QStringLiteral("Unreadable"),   QStringLiteral("First"),
            QStringLiteral("Last"),         QStringLiteral("Duration"),     QStringLiteral("Min"),
            QStringLiteral("Min at"),       QStringLiteral("Max"),          QStringLiteral("Max at"),
            QStringLiteral("Mean"),         QStringLiteral("Std dev"),      QStringLiteral("Lower limit"),
            QStringLiteral("Upper limit"),  QStringLiteral("Below"),        QStringLiteral("Above"),
            QStringLiteral("Time outside"), QStringLiteral("Longest excursion")};
}

QStringList statisticsCells(const FileStatistics &file, const QLocale &locale)
{
    const LogStatistics &s = file.statistics;
    // Without a limit, Below and Above show empty cells rather than counts of 0.
    const bool limited = s.limits.any();
    // Each extreme fills two cells, its reading and its moment; both are empty when no reading was
    // readable.
    const auto extreme = [&](const std::optional<Extreme> &e) {
        return QStringList{e ? reading(e->reading, locale) : QString(), e ? moment(e->at) : QString()};
    };
    // The cells must stay in the order of statisticsColumns, 20 of them, since nothing here
    // matches them by name.
    return QStringList{count(file.slot), count(file.number), file.date, count(s.entries), count(s.unreadable),
                       moment(s.first), moment(s.last), duration(s.durationSeconds)}
        + extreme(s.min) + extreme(s.max)
        + QStringList{derived(s.mean, s.readingDigits, locale), derived(s.stddev, s.readingDigits, locale), reading(s.limits.lower, locale),
                      reading(s.limits.upper, locale), limited ? count(s.outside.below) : QString(),
                      limited ? count(s.outside.above) : QString(), duration(s.outside.secondsOutside),
                      duration(s.outside.longestExcursionSeconds)};
}

QString statisticsTabText(const QList<FileStatistics> &files, const QLocale &locale)
{
    // The header line uses the same tab and CR LF as the rows.
    QString out = statisticsColumns().join(QLatin1Char('\t')) + text::CRLF;
    for (const FileStatistics &file : files) {
        QStringList cells = statisticsCells(file, locale);
        // A date or stamp as received may hold a tab or a line end: it stays in its cell.
        for (QString &cell : cells) {
            // Replacing these keeps each file on one line and each value in its own column.
            for (const QChar c : {QLatin1Char('\t'), QLatin1Char('\r'), QLatin1Char('\n')})
                cell.replace(c, QLatin1Char(' '));
        }
        out += cells.join(QLatin1Char('\t')) + text::CRLF;
    }
    return out;
}

} // namespace lmrk::analysis
