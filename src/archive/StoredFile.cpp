/*
 * Converts instrument text to and from the Latin-1 bytes the archive stores, and gives each
 * downloaded file a SHA-256 identity. StoredFile's constructor strips the padding from the date
 * and from each stamp, keeps those bytes for the rows to be written, and feeds the serial, file
 * number, date, entry count and every entry into the hash in one fixed order. readEntry is the
 * reverse step for a row read back.
 */
#include "StoredFile.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <QtNumeric>

#include <bit>
#include <cmath>

namespace lmrk::archive {

using store::LogEntry;
using store::LogFile;

QByteArray bytes(const QString &text)
{
    QByteArray out = text.toLatin1();
    // A null text gives a null array here; replacing it keeps the bound value from being null.
    if (out.isNull())
        out = QByteArray("");
    return out;
}

QString fromBytes(const QVariant &value)
{
    return QString::fromLatin1(value.toByteArray());
}

QByteArray fieldBytes(const QString &text)
{
    qsizetype end = text.size();
    // Only trailing spaces are dropped: "AB  " gives "AB", and a field of only spaces gives an
    // empty, non-null array.
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return end == 0 ? QByteArray("") : QStringView(text).first(end).toLatin1();
}

StoredFile::StoredFile(const QByteArray &serial, int slotInStore, const LogFile &logFile)
    : slot(slotInStore), file(logFile), loggedOn(fieldBytes(logFile.LoggedOn.text()))
{
    QCryptographicHash content(QCryptographicHash::Sha256);
    const auto addNumber = [&](quint64 value) {
        // Each number goes in as eight little-endian bytes, so the hash does not depend on the
        // machine's byte order.
        const quint64 little = qToLittleEndian(value);
        content.addData(QByteArrayView(reinterpret_cast<const char *>(&little), sizeof little));
    };
    const auto addBytes = [&](const QByteArray &bytes) {
        // The length comes before the bytes, so "AB" then "C" hashes differently from "A" then
        // "BC".
        addNumber(quint64(bytes.size()));
        content.addData(bytes);
    };
    addBytes(serial);
    addNumber(quint64(qint64(file.FileNr)));
    addBytes(loggedOn);
    addNumber(quint64(file.Count()));
    stamps.reserve(file.Count());
    for (const LogEntry &entry : file.entries()) {
        stamps << fieldBytes(entry.Stamp.text());
        addNumber(quint64(qint64(entry.Nr)));
        addBytes(stamps.last());
        // An unreadable reading is hashed as NaN's bit pattern, so it differs from every number,
        // including the 0.0 that Reading holds then.
        addNumber(std::bit_cast<quint64>(entry.readingUnreadable ? qQNaN() : double(entry.Reading)));
    }
    hash = QString::fromLatin1(content.result().toHex());
}

void readEntry(const QSqlQuery &row, int first, LogEntry &entry)
{
    entry.Nr = qint16(row.value(first).toInt());
    entry.Stamp = fromBytes(row.value(first + 1));
    const QVariant stored = row.value(first + 2);
    const double reading = stored.toDouble();
    // A NaN may come back as a NaN double or as the text "NaN"; either one marks the reading
    // unreadable and leaves Reading at 0.
    entry.readingUnreadable = std::isnan(reading) || stored.toString() == QLatin1String("NaN");
    entry.Reading = entry.readingUnreadable ? 0.0f : float(reading);
}

} // namespace lmrk::archive
