#include "Archive.h"

#include "StoredFile.h"
#include "exchange_formats/LogTimes.h"
#include "text/Failure.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <optional>

namespace lmrk::archive {

using exchange_formats::ConflictingEntry;
using exchange_formats::LogOrigin;
using exchange_formats::loggedDate;
using exchange_formats::stampTime;
using text::Failure;

namespace {

// One stored copy of a file of the instrument: a row of the files table.
struct Copy
{
    qint64 fileId = 0;
    qint16 fileNr = 0;
    QString loggedOn;
    int entries = 0;
    qint64 downloadId = 0;   // the download that first brought it
    qsizetype broughtAt = 0; // the place of that download among the downloads, by start
    int slot = 0;            // its slot in that download
    bool whole = false;      // some download brought it other than at the end of a download cut short
    std::optional<QDate> date;
    std::optional<QTime> firstTime;
    store::LogFile file;     // its entries, once read
};

// A file of the history: its copies, the longest first.
struct PlacedFile
{
    QList<qsizetype> copies; // indexes into the copies read
    const Copy *kept = nullptr;
    qsizetype broughtAt = 0; // of its first copy
    int slot = 0;
};

bool logsBefore(const PlacedFile &a, const PlacedFile &b)
{
    const Copy &x = *a.kept;
    const Copy &y = *b.kept;
    if (x.date.has_value() != y.date.has_value())
        return x.date.has_value();
    if (x.date && *x.date != *y.date)
        return *x.date < *y.date;
    if (x.date && x.firstTime != y.firstTime)
        return x.firstTime < y.firstTime; // no time sorts first
    if (a.broughtAt != b.broughtAt)
        return a.broughtAt < b.broughtAt;
    return a.slot < b.slot;
}

bool sameEntry(const store::LogEntry &a, const store::LogEntry &b)
{
    return a.Nr == b.Nr && a.Stamp.text() == b.Stamp.text() && a.readingUnreadable == b.readingUnreadable
        && (a.readingUnreadable || a.Reading == b.Reading);
}

// The entries where `shorter` differs from `longer`, in the places both hold.
QList<qsizetype> differences(const store::LogFile &shorter, const store::LogFile &longer)
{
    QList<qsizetype> out;
    const qsizetype both = qMin(shorter.Count(), longer.Count());
    for (qsizetype j = 1; j <= both; ++j)
        if (!sameEntry(shorter.entry(j), longer.entry(j)))
            out << j;
    return out;
}

// Where the kept copy of a file came from, given every copy of it (the kept one first).
// An entry first came with the earliest copy that holds it as kept; a copy that differs
// from the kept one holds the entries before its first difference.
LogOrigin originOf(const PlacedFile &placed, const QList<Copy> &copies)
{
    LogOrigin origin;
    const Copy &kept = *placed.kept;
    origin.partial = !kept.whole;
    QList<std::pair<const Copy *, qsizetype>> agreeing; // each copy, with the entries it holds as kept
    for (qsizetype index : placed.copies) {
        const Copy &copy = copies.at(index);
        const QList<qsizetype> differ = &copy == &kept ? QList<qsizetype>() : differences(copy.file, kept.file);
        agreeing << std::pair{&copy, differ.isEmpty() ? qsizetype(copy.entries) : differ.constFirst() - 1};
        for (qsizetype entry : differ)
            origin.conflicts << ConflictingEntry{entry, copy.downloadId, copy.file.entry(entry)};
    }
    std::stable_sort(origin.conflicts.begin(), origin.conflicts.end(),
                     [](const ConflictingEntry &a, const ConflictingEntry &b) { return a.entry < b.entry; });
    std::stable_sort(agreeing.begin(), agreeing.end(), [](const auto &a, const auto &b) {
        return a.first->broughtAt != b.first->broughtAt ? a.first->broughtAt < b.first->broughtAt : a.first->slot < b.first->slot;
    });
    qsizetype reached = 0;
    for (const auto &[copy, holds] : std::as_const(agreeing)) {
        if (holds > reached) {
            origin.broughtBy << LogOrigin::Run{holds, copy->downloadId};
            reached = holds;
        }
    }
    if (origin.broughtBy.isEmpty()) // a file without entries
        origin.broughtBy << LogOrigin::Run{0, agreeing.constFirst().first->downloadId};
    return origin;
}

// The entries are read in groups of files, each group one statement with its ids bound.
constexpr qsizetype kFilesPerStatement = 500;

} // namespace

QList<qint64> History::downloads() const
{
    QSet<qint64> drawnOn;
    for (const LogOrigin &origin : origins) {
        for (const LogOrigin::Run &run : origin.broughtBy)
            drawnOn.insert(run.downloadId);
        for (const ConflictingEntry &conflict : origin.conflicts)
            drawnOn.insert(conflict.downloadId);
    }
    QList<qint64> out(drawnOn.begin(), drawnOn.end());
    std::sort(out.begin(), out.end());
    return out;
}

qint64 History::entries() const
{
    return store.entryTotal();
}

History Archive::history(const QString &serial, const HistoryRange &range) const
{
    return guarded([&] {
        const QString what = QStringLiteral("cannot read the history of %1 from %2").arg(serial, m_where);
        // Every file of the instrument's downloads, oldest download first: a file's first
        // row names the download that first brought it.
        QSqlQuery rows = sql::run(m_db,
                                  QStringLiteral("SELECT f.id, f.file_nr, f.logged_on, f.entry_count, d.id, df.slot, e.stamp,"
                                                 " d.outcome, d.file_count"
                                                 " FROM downloads d JOIN download_files df ON df.download_id = d.id"
                                                 " JOIN files f ON f.id = df.file_id"
                                                 " LEFT JOIN entries e ON e.file_id = f.id AND e.slot = 1"
                                                 " WHERE d.serial = ? AND df.slot > 0 AND d.id NOT IN (SELECT download_id FROM deleted_downloads)"
                                                 " ORDER BY d.started_utc, d.id, df.slot"),
                                  {bytes(serial)}, what);
        QList<Copy> copies;
        QHash<qint64, qsizetype> copyOf;                  // file id -> index in copies
        QHash<std::pair<qint16, QString>, qsizetype> fileOf; // number and date text -> index in placed
        QList<PlacedFile> placed;
        const QString complete = exchanges::outcomeKey(exchanges::Outcome::Complete);
        qint64 lastDownload = 0;
        qsizetype downloadPlace = 0;
        while (sql::next(rows, what)) {
            const qint64 fileId = rows.value(0).toLongLong();
            const qint64 downloadId = rows.value(4).toLongLong();
            if (downloadId != lastDownload) {
                lastDownload = downloadId;
                ++downloadPlace;
            }
            const int slot = rows.value(5).toInt();
            // Only the last file of a download cut short may lack its end.
            const bool whole = rows.value(7).toString() == complete || slot < rows.value(8).toInt();
            if (const auto known = copyOf.constFind(fileId); known != copyOf.cend()) {
                copies[*known].whole = copies[*known].whole || whole;
                continue;
            }
            Copy copy;
            copy.fileId = fileId;
            copy.fileNr = qint16(rows.value(1).toInt());
            copy.loggedOn = fromBytes(rows.value(2));
            copy.entries = rows.value(3).toInt();
            copy.downloadId = downloadId;
            copy.broughtAt = downloadPlace;
            copy.slot = slot;
            copy.whole = whole;
            copy.date = loggedDate(copy.loggedOn);
            if (!rows.value(6).isNull())
                copy.firstTime = stampTime(fromBytes(rows.value(6)));
            if (!range.isOpen() && !(copy.date && range.holds(*copy.date)))
                continue;
            copyOf.insert(fileId, copies.size());
            const std::pair key{copy.fileNr, copy.loggedOn};
            auto file = fileOf.constFind(key);
            if (file == fileOf.cend()) {
                file = fileOf.insert(key, placed.size());
                placed << PlacedFile{{}, nullptr, downloadPlace, slot};
            }
            placed[*file].copies << copies.size();
            copies << std::move(copy);
        }
        rows.finish();

        // Every copy's entries, to tell a shorter copy that agrees from one that conflicts.
        QList<qint64> ids;
        for (Copy &copy : copies) {
            ids << copy.fileId;
            copy.file.FileNr = copy.fileNr;
            copy.file.LoggedOn = copy.loggedOn;
            copy.file.setCount(copy.entries);
        }
        for (qsizetype first = 0; first < ids.size(); first += kFilesPerStatement) {
            QVariantList group;
            for (qint64 id : ids.mid(first, kFilesPerStatement))
                group << id;
            QStringList marks(group.size(), QStringLiteral("?"));
            QSqlQuery entries = sql::run(m_db,
                                         QStringLiteral("SELECT file_id, slot, nr, stamp, reading FROM entries WHERE file_id IN (%1)")
                                             .arg(marks.join(QLatin1Char(','))),
                                         group, what);
            while (sql::next(entries, what)) {
                store::LogFile &file = copies[copyOf.value(entries.value(0).toLongLong())].file;
                const qsizetype entrySlot = entries.value(1).toLongLong();
                if (entrySlot < 1 || entrySlot > file.Count())
                    throw Failure(what + QStringLiteral(": entry %1 of file %2 is out of place").arg(entrySlot).arg(entries.value(0).toLongLong()));
                readEntry(entries, 2, file.entry(entrySlot));
            }
        }

        // The longest copy of each file is kept; of copies that long, the first brought.
        for (PlacedFile &file : placed) {
            std::stable_sort(file.copies.begin(), file.copies.end(),
                             [&](qsizetype a, qsizetype b) { return copies.at(a).entries > copies.at(b).entries; });
            file.kept = &copies.at(file.copies.constFirst());
        }
        std::stable_sort(placed.begin(), placed.end(), logsBefore);

        History out;
        out.serial = serial;
        out.origins.resize(1);
        for (const PlacedFile &file : std::as_const(placed)) {
            out.origins.push_back(originOf(file, copies));
            store::LogFile &slot = out.store.addFile();
            slot = std::move(copies[file.copies.constFirst()].file);
        }
        return out;
    });
}

} // namespace lmrk::archive
