/*
 * Answers which download first brought an entry of a log, and builds the note an export or report
 * shows for one entry or for the whole log: "partial" and each disagreeing copy.
 */
#include "LogOrigin.h"

#include "LogTimes.h"

namespace lmrk::exchange_formats {

qint64 LogOrigin::downloadOf(qsizetype entry) const
{
    // The runs are in entry order, so the first run that reaches the entry holds it. Runs ending
    // at 10 (download 3) and 25 (download 5) give download 5 for entry 12.
    for (const Run &run : broughtBy)
        if (entry <= run.lastEntry)
            return run.downloadId;
    // An entry past every run gets the first run's download; with no runs this is 0.
    return downloadId();
}

QString originNote(const LogOrigin &origin, qsizetype entry, const std::function<QString(float)> &reading)
{
    QStringList notes;
    if (origin.partial)
        notes << QStringLiteral("partial");
    for (const ConflictingEntry &conflict : origin.conflicts) {
        // For the whole log (entry 0) every conflict is listed, with its entry number in the note.
        if (conflict.entry != entry && entry != 0)
            continue;
        QString held = withoutPadding(conflict.other.Stamp.text());
        held += conflict.other.readingUnreadable ? QStringLiteral(" unreadable") : QLatin1Char(' ') + reading(conflict.other.Reading);
        notes << (entry == 0 ? QStringLiteral("conflict: download %1 has entry %2 as %3").arg(conflict.downloadId).arg(conflict.entry).arg(held)
                             : QStringLiteral("conflict: download %1 has %2").arg(conflict.downloadId).arg(held));
    }
    return notes.join(QStringLiteral("; "));
}

} // namespace lmrk::exchange_formats
