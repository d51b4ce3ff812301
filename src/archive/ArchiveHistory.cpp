#include "Archive.h"

#include "StoredFile.h"
#include "exchange_formats/LogTimes.h"
#include "text/Failure.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <optional>

namespace lmrk::archive {

using exchange_formats::loggedDate;
using exchange_formats::stampTime;
using text::Failure;

namespace {

// One file of the instrument as the history places it.
struct PlacedFile
{
    qint64 fileId = 0;
    qint16 fileNr = 0;
    QString loggedOn;
    int entries = 0;
    qint64 downloadId = 0;   // the download that first brought it
    qsizetype broughtAt = 0; // the place of that download's row among the downloads, by start
    int slot = 0;            // its slot in that download
    std::optional<QDate> date;
    std::optional<QTime> firstTime;
};

bool logsBefore(const PlacedFile &a, const PlacedFile &b)
{
    if (a.date.has_value() != b.date.has_value())
        return a.date.has_value();
    if (a.date && *a.date != *b.date)
        return *a.date < *b.date;
    if (a.date && a.firstTime != b.firstTime)
        return a.firstTime < b.firstTime; // no time sorts first
    if (a.broughtAt != b.broughtAt)
        return a.broughtAt < b.broughtAt;
    return a.slot < b.slot;
}

// The entries are read in groups of files, each group one statement with its ids bound.
constexpr qsizetype kFilesPerStatement = 500;

} // namespace

History Archive::history(const QString &serial, const HistoryRange &range) const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read the history of %1 from %2").arg(serial, m_where);
        // Every file of the instrument's downloads, oldest download first: a file's first
        // row names the download that first brought it.
        QSqlQuery files = sql::run(m_db,
                                   QStringLiteral("SELECT f.id, f.file_nr, f.logged_on, f.entry_count, d.id, df.slot, e.stamp"
                                                  " FROM downloads d JOIN download_files df ON df.download_id = d.id"
                                                  " JOIN files f ON f.id = df.file_id"
                                                  " LEFT JOIN entries e ON e.file_id = f.id AND e.slot = 1"
                                                  " WHERE d.serial = ? AND df.slot > 0 AND d.id NOT IN (SELECT download_id FROM deleted_downloads)"
                                                  " ORDER BY d.started_utc, d.id, df.slot"),
                                   {bytes(serial)}, what);
        QList<PlacedFile> placed;
        QHash<qint64, qsizetype> seen;
        qint64 lastDownload = 0;
        qsizetype downloadPlace = 0;
        while (sql::next(files, what)) {
            const qint64 fileId = files.value(0).toLongLong();
            const qint64 downloadId = files.value(4).toLongLong();
            if (downloadId != lastDownload) {
                lastDownload = downloadId;
                ++downloadPlace;
            }
            if (seen.contains(fileId))
                continue;
            seen.insert(fileId, placed.size());
            PlacedFile file;
            file.fileId = fileId;
            file.fileNr = qint16(files.value(1).toInt());
            file.loggedOn = fromBytes(files.value(2));
            file.entries = files.value(3).toInt();
            file.downloadId = downloadId;
            file.broughtAt = downloadPlace;
            file.slot = files.value(5).toInt();
            file.date = loggedDate(file.loggedOn);
            if (!files.value(6).isNull())
                file.firstTime = stampTime(fromBytes(files.value(6)));
            if (range.isOpen() || (file.date && range.holds(*file.date)))
                placed << file;
        }
        std::stable_sort(placed.begin(), placed.end(), logsBefore);

        History out;
        out.serial = serial;
        out.downloadIds.assign(1, 0);
        QHash<qint64, qsizetype> slotOf;
        for (const PlacedFile &file : std::as_const(placed)) {
            store::LogFile &slot = out.store.addFile();
            slot.FileNr = file.fileNr;
            slot.LoggedOn = file.loggedOn;
            slot.setCount(file.entries);
            slotOf.insert(file.fileId, out.store.FilesDownloaded);
            out.downloadIds.push_back(file.downloadId);
        }

        for (qsizetype first = 0; first < placed.size(); first += kFilesPerStatement) {
            const QList<PlacedFile> group = placed.mid(first, kFilesPerStatement);
            QVariantList ids;
            for (const PlacedFile &file : group)
                ids << file.fileId;
            QStringList marks(ids.size(), QStringLiteral("?"));
            QSqlQuery entries = sql::run(m_db,
                                         QStringLiteral("SELECT file_id, slot, nr, stamp, reading FROM entries WHERE file_id IN (%1)")
                                             .arg(marks.join(QLatin1Char(','))),
                                         ids, what);
            while (sql::next(entries, what)) {
                store::LogFile &file = out.store.LogFiles[size_t(slotOf.value(entries.value(0).toLongLong()))];
                const qsizetype entrySlot = entries.value(1).toLongLong();
                if (entrySlot < 1 || entrySlot > file.Count())
                    throw Failure(what + QStringLiteral(": entry %1 of file %2 is out of place").arg(entrySlot).arg(entries.value(0).toLongLong()));
                readEntry(entries, 2, file.entry(entrySlot));
            }
        }
        return out;
    });
}

} // namespace lmrk::archive
