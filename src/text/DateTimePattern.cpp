/*
 * Builds date-time text from a small token pattern, and finds the locale's hour-minute separator
 * to use in place of a colon. formatPattern() walks the pattern from the left and tries the tokens
 * of kFields in table order at each position. A match appends the zero-padded field and skips the
 * whole token; any other character is copied on its own. timeSeparator() reads the separator out
 * of the locale's short time format.
 */
#include "DateTimePattern.h"

#include <QRegularExpression>

#include <algorithm>

namespace lmrk::text {

QString timeSeparator(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    // Example: the format "HH.mm" finds an hour at 0, the run of H ends at 2, the next 'm' is at
    // 3, and the separator is ".".
    qsizetype i = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (i < 0)
        return QStringLiteral(":");
    while (i < format.size() && (format.at(i) == QLatin1Char('h') || format.at(i) == QLatin1Char('H')))
        ++i;
    const qsizetype start = i;
    while (i < format.size() && format.at(i) != QLatin1Char('m'))
        ++i;
    QString separator = format.mid(start, i - start);
    separator.remove(QLatin1Char('\''));
    // The colon is the fallback when no 'm' follows the hours (i reached the end) or when nothing
    // stands between them. Quote marks around literal text are removed before this test.
    return separator.isEmpty() || i == format.size() ? QStringLiteral(":") : separator;
}

namespace {

QString digits(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

struct Field
{
    QStringView token;
    QString (*fill)(const QDate &, const QTime &);
};

// Longer tokens first, so that YYYY is not read as YY twice.
const Field kFields[] = {
    {u"YYYY", [](const QDate &d, const QTime &) { return digits(d.year(), 4); }},
    {u"YY", [](const QDate &d, const QTime &) { return digits(d.year() % 100, 2); }},
    {u"DD", [](const QDate &d, const QTime &) { return digits(d.day(), 2); }},
    {u"MM", [](const QDate &d, const QTime &) { return digits(d.month(), 2); }},
    {u"hh", [](const QDate &, const QTime &t) { return digits(t.hour(), 2); }},
    {u"mm", [](const QDate &, const QTime &t) { return digits(t.minute(), 2); }},
    {u"ss", [](const QDate &, const QTime &t) { return digits(t.second(), 2); }},
};

} // namespace

QString formatPattern(const QDateTime &when, const QString &pattern, const QString &separator)
{
    const QDate date = when.date();
    const QTime time = when.time();
    QString result;
    // Example: "hh:mm" at 10:05 with separator "." gives "10.05"; in "YYYY" the four-digit token
    // is found before "YY" by the table order.
    for (qsizetype i = 0; i < pattern.size();) {
        const QStringView rest = QStringView(pattern).mid(i);
        const auto field = std::find_if(std::begin(kFields), std::end(kFields),
                                        [&](const Field &f) { return rest.startsWith(f.token); });
        if (field != std::end(kFields)) {
            result += field->fill(date, time);
            i += field->token.size();
        } else {
            // Every colon becomes the separator, not only the one between hours and minutes.
            result += rest.front() == QLatin1Char(':') ? separator : QString(rest.front());
            ++i;
        }
    }
    return result;
}

} // namespace lmrk::text
