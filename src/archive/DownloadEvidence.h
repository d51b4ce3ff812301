#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace lmrk::archive {

// Holds each stored download against what was received: rebuilds it from its transcript
// (else from its raw lines, as archive show reads them) through the download's own
// reading, and compares the result with every row a reader uses: the download row
// (serial, kind, announced count, outcome where a transcript tells it, its counts), its
// files (order, number, date text, entry count), their entries (number, stamp, reading,
// unreadable mark) and its debug records; then its raw lines with their SHA-256 and the
// row with its digest (Digest.h), which covers what no rebuild can tell (times, port,
// provenance). Reads only, one download at a time with statements prepared once.
class DownloadEvidence
{
public:
    // `what` starts the message of a failure of the database.
    DownloadEvidence(const QSqlDatabase &db, const QString &what);

    // The first fault of download `id`, "download 3, file 2, entry 17: reading 96.7
    // stored, 91.7 received"; empty when it holds what was received (or is gone). Raises
    // a text::Failure when the database fails.
    QString firstFault(qint64 id);

private:
    QString m_what;
    QSqlQuery m_download;
    QSqlQuery m_files;
    QSqlQuery m_entries;
    QSqlQuery m_debug;
};

} // namespace lmrk::archive
