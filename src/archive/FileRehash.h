#pragma once

#include "store/LogStore.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace lmrk::archive {

// A file row of the archive: id, number, date text, entry count.
struct FileRow
{
    qint64 id;
    qint16 fileNr;
    QString loggedOn;
    int entryCount;
};

// A file of the archive read back whole, as its content hash needs it, with `entries`
// prepared as "SELECT slot, nr, stamp, reading FROM entries WHERE file_id = ? ORDER BY
// slot". Raises a Failure saying `what` when its entries are damaged.
store::LogFile readStoredFile(const FileRow &row, QSqlQuery &entries, const QString &what);

// Gives files of the archive new content hashes when what the hash covers changed under
// them. A file whose new hash another file already has is merged into that one: the
// downloads that pointed at it point at the other, and once finish() runs only the first
// download to store a merged file (the lowest id) counts it as new. Every download row
// stays. Runs inside the caller's transaction.
class FileRehash
{
public:
    FileRehash(const QSqlDatabase &db, const QString &what);

    // Gives file `id` the content hash `hash`, or merges it into the file that has it.
    void rehash(qint64 id, const QString &hash);

    // Counts each merged file as new for its first download only, and recounts the new
    // files of the downloads that changed.
    void finish();

private:
    QSqlDatabase m_db;
    QString m_what;
    QSqlQuery m_findHash;
    QSqlQuery m_setHash;
    QSqlQuery m_repoint;
    QSqlQuery m_dropEntries;
    QSqlQuery m_dropFile;
    QSet<qint64> m_mergedInto;
};

} // namespace lmrk::archive
