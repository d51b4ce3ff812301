#pragma once

#include "exchanges/DownloadRecord.h"

#include <QByteArray>
#include <QSqlQuery>
#include <QString>

#include <optional>

namespace lmrk::archive {

// What a download's digest covers: every value of its row that does not rebuild from
// its raw lines, and the raw lines themselves, each as the row keeps it.
struct DigestFields
{
    QString kind;          // "datalog" or "debug"
    QByteArray serial;     // the serial number's bytes
    QString port;
    QString startedUtc;    // as stored: ISO 8601 UTC with milliseconds
    QString endedUtc;
    QString outcome;       // the outcome's key ("complete", "cut short", ...)
    QString outcomeReason; // its message, empty when it has none
    qint64 announced = 0;
    QString host;
    QString user;          // the operating-system user
    QString program;
    QString timeZone;
    std::optional<qint64> utcOffsetSeconds; // none when unknown
    qint64 rawLineCount = 0;
    QByteArray rawLines;   // joined as joinedLines() keeps them

    // The fields of a record about to be stored with `joinedRawLines`.
    static DigestFields of(const exchanges::DownloadRecord &record, const QByteArray &joinedRawLines);

    // The fields of a stored row: the columns kDigestColumns names, in its order, from
    // column `first` of `row`.
    static DigestFields fromRow(const QSqlQuery &row, int first);
};

// The download columns DigestFields::fromRow() reads, in its order, and how many they are.
extern const QString kDigestColumns;
extern const int kDigestColumnCount;

// A download's digest: SHA-256 (lowercase hex) of one canonical serialisation, the same
// on SQLite and PostgreSQL, in this PC's archive and in the team archive it reaches. It is
// what a signature binds, so it never changes for a stored download. The serialisation is
// the tag "lmrk download digest 1", then, in the order of DigestFields, each field as its
// length in bytes (8 bytes, little-endian) followed by its bytes: texts in UTF-8, the
// serial number and the raw lines as their bytes, numbers as decimal text (an unknown UTC
// offset as no bytes). The archive role that stored a download is not covered: it is what
// each archive says of itself, set by the server there, so the same download has the same
// digest wherever it is kept.
QString downloadDigest(const DigestFields &fields);

} // namespace lmrk::archive
