/*
 * Takes fields out of the instrument's listing lines by fixed columns, using the substr, find,
 * leadingNumber, toInt16 and toSingle rules of text/TextRules. The three TAB helpers work as one
 * tokenizer, called in turn on the same line.
 */
#include "ListingFields.h"

#include "text/Failure.h"
#include "text/TextRules.h"

namespace lmrk::exchanges {

using namespace lmrk::text;

namespace {
const QString kTab(TAB);
}

QString serialNumber(const QString &reply)
{
    const auto padding = [](QChar c) {
        // Padding is trimmed at the two ends only, so a space or NUL inside the serial stays.
        return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(' ') || c == QChar(0);
    };
    qsizetype begin = 0;
    qsizetype end = reply.size();
    while (begin < end && padding(reply.at(begin)))
        ++begin;
    // The end > begin bound keeps the two scans from crossing; an all-padding reply gives an empty
    // serial.
    while (end > begin && padding(reply.at(end - 1)))
        --end;
    return reply.mid(begin, end - begin);
}

qint16 datalogCount(const QString &announcement)
{
    // The count's width grows with its digits, so the field's length comes from the announcement's
    // length and not from a fixed width.
    return toInt16(leadingNumber(substr(announcement, 23, announcement.size() - 30)));
}

qint16 debugCount(const QString &announcement)
{
    const QString count = substr(announcement, 26);
    const qint16 records = toInt16(leadingNumber(substr(count, 1, count.size() - 8)));
    // The count sizes the store's debug listing, so a negative count is refused here.
    if (records < 0)
        throw Failure(QStringLiteral("The LoftReader announced %1 debug records").arg(records));
    return records;
}

qint16 fileNumber(const QString &header)
{
    return toInt16(leadingNumber(substr(header, 13, 4)));
}

QString loggedOn(const QString &dateLine)
{
    return substr(dateLine, 16, 10);
}

qint16 entryNr(const QString &entry)
{
    return toInt16(leadingNumber(substr(entry, 6, 3)));
}

QString entryStamp(const QString &entry)
{
    return substr(entry, 9, 5);
}

std::optional<float> entryReading(const QString &entry)
{
    const std::optional<double> number = numberAtFront(substr(entry, 14));
    // nullopt instead of 0 when no number stands there, so callers can tell a missing reading from
    // a zero one.
    return number ? std::optional(toSingle(*number)) : std::nullopt;
}

QString afterFirstTab(const QString &line)
{
    return substr(line, find(line, kTab) + 1);
}

QString valueText(const QString &line)
{
    return substr(line, 1, find(line, kTab) - 1);
}

QString fromFirstTab(const QString &line)
{
    // The TAB itself is kept, so the next afterFirstTab skips exactly that TAB and lands on the
    // following value.
    return substr(line, find(line, kTab));
}

} // namespace lmrk::exchanges
