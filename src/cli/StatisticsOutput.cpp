/*
 * Turns the statistics of a download's files either into JSON objects for scripts or into aligned
 * text blocks for a terminal. On the JSON path, small helpers map each absent optional to null:
 * plain values, readings (rounded to their single-precision shortest form), moments (local ISO
 * time or the raw stamp) and the file's date. The text path takes its labels and cells from
 * analysis::statisticsColumns and statisticsCells, pairing them by index. Neither path keeps state
 * between calls.
 */
#include "StatisticsOutput.h"

#include "TerminalOutput.h"
#include "analysis/StatisticsText.h"

#include <QJsonObject>
#include <QLocale>
#include <charconv>

namespace lmrk::cli {

using analysis::LogMoment;

namespace {

template <typename T>
QJsonValue orNull(const std::optional<T> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

// A reading as the shortest decimal that gives back its single-precision value, so
// that 1.1 reads 1.1, not the 1.100000023841858 of its double.
QJsonValue reading(const std::optional<double> &value)
{
    if (!value)
        return {};
    char digits[32];
    // The value is narrowed to float before printing, and to_chars gives the shortest digits that
    // read back as that float. For example, 1.1 becomes 1.1f, printed as "1.1", then parsed back
    // into the double 1.1. A float's shortest form fits easily in 32 characters.
    const auto end = std::to_chars(std::begin(digits), std::end(digits), float(*value)).ptr;
    double shortest = 0;
    std::from_chars(digits, end, shortest);
    return shortest;
}

QJsonValue moment(const std::optional<LogMoment> &at)
{
    if (!at)
        return {};
    // The local date-time when the stamp could be read, else the stamp's text as received.
    return at->local ? at->local->toString(Qt::ISODate) : at->stamp;
}

QJsonValue date(const analysis::FileStatistics &file)
{
    if (file.localDate)
        return file.localDate->toString(Qt::ISODate);
    // An empty date text becomes null rather than "".
    return file.date.isEmpty() ? QJsonValue() : QJsonValue(file.date);
}

QJsonObject limitsJson(const analysis::LogStatistics &s)
{
    // With no lower or upper limit, the below and above counts are null, so a 0 is never read as
    // "none outside" when nothing was checked.
    const bool limited = s.limits.any();
    const auto counted = [limited](qint32 value) { return limited ? QJsonValue(value) : QJsonValue(); };
    return {{QStringLiteral("lower"), reading(s.limits.lower)},
            {QStringLiteral("upper"), reading(s.limits.upper)},
            {QStringLiteral("below"), counted(s.outside.below)},
            {QStringLiteral("above"), counted(s.outside.above)},
            {QStringLiteral("secondsOutside"), orNull(s.outside.secondsOutside)},
            {QStringLiteral("longestExcursionSeconds"), orNull(s.outside.longestExcursionSeconds)},
            {QStringLiteral("longestExcursionFrom"), moment(s.outside.longestExcursionFrom)}};
}

} // namespace

QJsonArray statisticsJson(const QList<analysis::FileStatistics> &files)
{
    QJsonArray array;
    for (const analysis::FileStatistics &file : files) {
        const analysis::LogStatistics &s = file.statistics;
        array << QJsonObject{{QStringLiteral("file"), qint64(file.slot)},
                             {QStringLiteral("number"), file.number},
                             {QStringLiteral("date"), date(file)},
                             {QStringLiteral("entries"), s.entries},
                             {QStringLiteral("unreadable"), s.unreadable},
                             {QStringLiteral("first"), moment(s.first)},
                             {QStringLiteral("last"), moment(s.last)},
                             {QStringLiteral("durationSeconds"), orNull(s.durationSeconds)},
                             {QStringLiteral("min"), reading(s.min ? std::optional(s.min->reading) : std::nullopt)},
                             {QStringLiteral("minAt"), moment(s.min ? std::optional(s.min->at) : std::nullopt)},
                             {QStringLiteral("max"), reading(s.max ? std::optional(s.max->reading) : std::nullopt)},
                             {QStringLiteral("maxAt"), moment(s.max ? std::optional(s.max->at) : std::nullopt)},
                             {QStringLiteral("mean"), orNull(s.mean)},
                             {QStringLiteral("stddev"), orNull(s.stddev)},
                             {QStringLiteral("limits"), limitsJson(s)}};
    }
    return array;
}

QString statisticsText(const QList<analysis::FileStatistics> &files)
{
    const QLocale locale = analysis::userLocale();
    const QStringList columns = analysis::statisticsColumns();
    QString out;
    for (const analysis::FileStatistics &file : files) {
        const QStringList cells = analysis::statisticsCells(file, locale);
        QList<QStringList> rows;
        // The first cell names the block; the empty ones are left out.
        for (qsizetype i = 1; i < columns.size(); ++i) {
            if (!cells.value(i).isEmpty())
                rows << QStringList{columns[i] + QLatin1Char(':'), printable(cells[i])};
        }
        // Blocks are separated by a blank line, with none before the first.
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        // The block's heading uses cell 0; the label and value rows below it are aligned by
        // alignedTable.
        out += QStringLiteral("File %1\n").arg(cells.value(0)) + alignedTable(rows);
    }
    return out;
}

} // namespace lmrk::cli
