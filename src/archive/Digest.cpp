/*
 * Builds DigestFields either from a record about to be stored or from a stored row, and hashes
 * them into the download digest. of() and fromRow() must produce identical values for the same
 * download, or a stored row would fail its own digest. downloadDigest() then feeds each field,
 * length-prefixed, into SHA-256 in a fixed order.
 */
#include "Digest.h"

#include "RowCoding.h"
#include "StoredFile.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace lmrk::archive {

const QString kDigestColumns = QStringLiteral(
    "kind, serial, port, started_utc, ended_utc, outcome, cut_by, announced, host, os_user, program, time_zone,"
    " utc_offset_seconds, raw_line_count, raw_lines");
// Must match the 15 names in kDigestColumns and the 15 reads in fromRow(). Callers use it to find
// the columns they select after these.
const int kDigestColumnCount = 15;

DigestFields DigestFields::of(const exchanges::DownloadRecord &record, const QByteArray &joinedRawLines)
{
    const exchanges::Provenance &made = record.provenance;
    DigestFields fields;
    fields.kind = kindText(record.kind);
    fields.serial = bytes(record.serial);
    fields.port = textColumn(record.port);
    fields.startedUtc = utcText(record.startedUtc);
    fields.endedUtc = utcText(record.endedUtc);
    fields.outcome = exchanges::outcomeKey(record.outcome());
    fields.outcomeReason = textColumn(record.ended.reason);
    fields.announced = record.announced;
    fields.host = textColumn(made.host);
    fields.user = textColumn(made.user);
    fields.program = textColumn(made.program);
    fields.timeZone = textColumn(made.timeZone);
    // An unknown offset leaves the optional empty, which the digest writes as zero bytes. A known
    // offset of 0 is different: it becomes the one byte "0".
    if (made.utcOffsetSeconds)
        fields.utcOffsetSeconds = *made.utcOffsetSeconds;
    fields.rawLineCount = record.rawLines.size();
    fields.rawLines = joinedRawLines;
    return fields;
}

DigestFields DigestFields::fromRow(const QSqlQuery &row, int first)
{
    int column = first;
    const auto next = [&] { return row.value(column++); };
    DigestFields fields;
    fields.kind = next().toString();
    fields.serial = next().toByteArray();
    fields.port = next().toString();
    fields.startedUtc = next().toString();
    fields.endedUtc = next().toString();
    fields.outcome = next().toString();
    fields.outcomeReason = next().toString();
    fields.announced = next().toLongLong();
    fields.host = next().toString();
    fields.user = next().toString();
    fields.program = next().toString();
    fields.timeZone = next().toString();
    // A NULL column stands for an unknown offset, matching what of() does.
    if (const QVariant offset = next(); !offset.isNull())
        fields.utcOffsetSeconds = offset.toLongLong();
    fields.rawLineCount = next().toLongLong();
    fields.rawLines = next().toByteArray();
    return fields;
}

QString downloadDigest(const DigestFields &fields)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const auto add = [&](QByteArrayView value) {
        // The fixed 8-byte little-endian length keeps field boundaries unambiguous on any host.
        // For example, the fields "ab","c" hash lengths 2 and 1, while "a","bc" hash 1 and 2, so
        // the two give different digests.
        const quint64 length = qToLittleEndian(quint64(value.size()));
        digest.addData(QByteArrayView(reinterpret_cast<const char *>(&length), sizeof length));
        digest.addData(value);
    };
    const auto addText = [&](const QString &text) { add(text.toUtf8()); };
    const auto addNumber = [&](qint64 number) { add(QByteArray::number(number)); };
    add("lmrk download digest 1");
    addText(fields.kind);
    add(fields.serial);
    addText(fields.port);
    addText(fields.startedUtc);
    addText(fields.endedUtc);
    addText(fields.outcome);
    addText(fields.outcomeReason);
    addNumber(fields.announced);
    addText(fields.host);
    addText(fields.user);
    addText(fields.program);
    addText(fields.timeZone);
    if (fields.utcOffsetSeconds)
        addNumber(*fields.utcOffsetSeconds);
    else
        add({});
    addNumber(fields.rawLineCount);
    add(fields.rawLines);
    // The 32 bytes of SHA-256 become 64 lowercase hex characters.
    return QString::fromLatin1(digest.result().toHex());
}

} // namespace lmrk::archive
