/*
 * Builds the report text that each front end prints about where logs came from: labelled
 * provenance lines, signatures, an optional table of downloads and a foot line. downloadReportText
 * turns a DownloadSummary into that text. storedDownloadReport and readReport first fetch the
 * summary from an Archive; readReport opens its own Archive and turns a Failure into a message
 * instead of raising it. historyReportText counts the partial and conflicting origins of a History
 * and lists only the downloads the history draws on. limitsLines adds the limits in force as
 * further provenance lines.
 */
#include "ArchiveReports.h"

#include "Signatures.h"
#include "exchanges/Outcome.h"
#include "store/LogStore.h"

#include <QSet>

namespace lmrk::archive {

namespace {

QString reportTime(const QDateTime &time)
{
    // An invalid time prints "unknown". A valid one is converted to UTC first, so 14:00 local time
    // at UTC+2 prints "… 12:00:00 UTC".
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC") : QStringLiteral("unknown");
}

QString orUnknown(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("unknown") : value;
}

// The signatures of download `id` as a report prints them, oldest first.
QList<reports::ReportSignature> reportSignatures(const Archive &archive, qint64 id)
{
    // Keeps the order archive.signatures() gives, and copies each field, including the valid flag,
    // unchanged.
    QList<reports::ReportSignature> out;
    for (const Signature &signature : archive.signatures(id))
        out.append({signature.role, signature.name, signature.utc, signature.timeZone, signature.meaning, signature.reason, signature.valid});
    return out;
}

} // namespace

reports::ReportText downloadReportText(const DownloadSummary &download, const QString &where,
                                       const QList<reports::ReportSignature> &signatures)
{
    const exchanges::DownloadRecord &r = download.record;
    reports::ReportText text;
    text.serial = r.serial;
    text.subject = downloadTitle(download);
    // Id, archive and port always come first and in this order, ahead of the fields
    // provenanceFields() yields.
    text.provenance = {{QStringLiteral("Download:"), QString::number(download.id)},
                       {QStringLiteral("Archive:"), where},
                       {QStringLiteral("Port:"), orUnknown(r.port)}};
    // Any field whose name ends in "SHA-256" is dropped here, because the hash is printed once
    // below from download.rawSha256. Each kept name gets a colon so that it matches the fixed
    // labels.
    for (const auto &[name, value] : provenanceFields(download))
        if (!name.endsWith(QLatin1String("SHA-256")))
            text.provenance << std::pair{name + QLatin1Char(':'), value};
    // Both times go through reportTime, so a download with no end time shows "Ended: unknown"
    // rather than an empty value.
    text.provenance << std::pair{QStringLiteral("Started:"), reportTime(r.startedUtc)} << std::pair{QStringLiteral("Ended:"), reportTime(r.endedUtc)}
                    << std::pair{QStringLiteral("Outcome:"), exchanges::outcomeText(r.ended)}
                    << std::pair{QStringLiteral("Files:"), QStringLiteral("%1 (%2 new), %3 entries").arg(download.files).arg(download.newFiles).arg(download.entries)}
                    << std::pair{QStringLiteral("SHA-256:"), orUnknown(download.rawSha256)}
                    << std::pair{QStringLiteral("Digest:"), orUnknown(download.digest)};
    // The Deleted line appears only when deletedUtc is valid. Its text has the form "<time> by
    // <who>: <reason>".
    if (download.deletedUtc.isValid())
        text.provenance << std::pair{QStringLiteral("Deleted:"), QStringLiteral("%1 by %2: %3").arg(reportTime(download.deletedUtc), download.deletedBy, download.deletedReason)};
    text.signatures = signatures;
    // The foot repeats the id and the digest, so a printed page can be matched to its download. A
    // missing digest prints "unknown".
    text.foot = QStringLiteral("download %1, digest %2").arg(download.id).arg(orUnknown(download.digest));
    return text;
}

std::optional<reports::ReportText> storedDownloadReport(const Archive &archive, qint64 id, store::LogStore &store)
{
    // Existence is tested first, so that `store` is loaded only when the download exists and is
    // left unchanged otherwise.
    if (!archive.download(id))
        return std::nullopt;
    // load() fills `store` and returns the summary. The signatures are then read separately for
    // the same id.
    return downloadReportText(archive.load(id, store), archive.where(), reportSignatures(archive, id));
}

reports::ReportText unstoredReportText(const QString &serial, const store::LogStore &store, const QString &source)
{
    reports::ReportText text;
    text.serial = serial;
    // The subject is built from the store's own counts, because no download record exists to
    // describe these logs.
    text.subject = QStringLiteral("%1 logs, %2 entries").arg(store.FilesDownloaded).arg(store.entryTotal());
    text.provenance = {{QStringLiteral("Source:"), source}, {QStringLiteral("Stored:"), QStringLiteral("never: no archive holds these logs")}};
    text.foot = QStringLiteral("not stored: %1").arg(source);
    return text;
}

QString waitingReportSource(const QString &title)
{
    return QStringLiteral("%1, which waits on this PC to be stored in the archive").arg(title);
}

reports::ReportText historyReportText(const History &history, const HistoryRange &range, const QList<DownloadSummary> &downloads)
{
    // drawnOn holds the ids of the downloads this history draws on. Its size feeds both the Files
    // line and the foot, and it also filters the table below.
    const QList<qint64> drawnOn = history.downloads();
    qsizetype partial = 0;
    qsizetype conflicting = 0;
    qsizetype conflicts = 0;
    // partial counts the origins flagged partial, conflicting counts the origins with at least one
    // conflict, and conflicts sums all of them. For example, origins with 0, 2 and 1 conflicts
    // give conflicting 2 and conflicts 3.
    for (const exchange_formats::LogOrigin &origin : history.origins) {
        partial += origin.partial ? 1 : 0;
        conflicting += origin.conflicts.isEmpty() ? 0 : 1;
        conflicts += origin.conflicts.size();
    }
    reports::ReportText text;
    text.serial = history.serial;
    text.subject = QStringLiteral("History of %1").arg(history.serial);
    // An open end of the range adds nothing to the subject. A range with neither end set gives
    // just "History of <serial>".
    if (range.from.isValid())
        text.subject += QStringLiteral(" from %1").arg(range.from.toString(Qt::ISODate));
    if (range.to.isValid())
        text.subject += QStringLiteral(" until %1").arg(range.to.toString(Qt::ISODate));
    // An invalid date prints the open wording passed in, so an unbounded range reads "the first to
    // the last".
    const auto day = [](const QDate &date, const QString &open) { return date.isValid() ? date.toString(Qt::ISODate) : open; };
    text.provenance = {{QStringLiteral("Days:"), QStringLiteral("%1 to %2").arg(day(range.from, QStringLiteral("the first")), day(range.to, QStringLiteral("the last")))},
                       {QStringLiteral("Files:"), QStringLiteral("%1 from %2 downloads, %3 entries")
                                                      .arg(history.store.FilesDownloaded).arg(drawnOn.size()).arg(history.entries())},
                       {QStringLiteral("Partial files:"), QString::number(partial)},
                       {QStringLiteral("Conflicts:"), conflicts == 0 ? QStringLiteral("none")
                                                                     : QStringLiteral("%1 entries of %2 files differ in another copy")
                                                                           .arg(conflicts).arg(conflicting)}};
    // Eight columns. The first four are filled directly. The last four take the matching values of
    // provenanceFields() in the order that function yields them.
    text.downloads.header = {QStringLiteral("Download"), QStringLiteral("Started (UTC)"), QStringLiteral("Outcome"), QStringLiteral("Port"),
                             QStringLiteral("Host"),     QStringLiteral("User"),          QStringLiteral("Role"),    QStringLiteral("SHA-256")};
    // The set only answers membership. Rows keep the order of `downloads`, and downloads that are
    // not drawn on are skipped.
    const QSet<qint64> drawn(drawnOn.begin(), drawnOn.end());
    for (const DownloadSummary &download : downloads) {
        if (!drawn.contains(download.id))
            continue;
        // Start times in the table are cut to minutes and shown in UTC.
        QStringList row{QString::number(download.id), download.record.startedUtc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                        exchanges::outcomeText(download.record.ended), download.record.port};
        for (const auto &[name, value] : provenanceFields(download))
            if (name == QLatin1String("Host") || name == QLatin1String("User") || name == QLatin1String("Role") || name.endsWith(QLatin1String("SHA-256")))
                row << value;
        text.downloads.rows << row;
    }
    text.foot = QStringLiteral("history of %1 from %2 downloads").arg(history.serial).arg(drawnOn.size());
    return text;
}

reports::ReportText historyReport(const Archive &archive, const History &history, const HistoryRange &range)
{
    // Only the serial is filtered here. historyReportText then drops every download the history
    // does not draw on.
    DownloadFilter filter;
    filter.serial = history.serial;
    return historyReportText(history, range, archive.downloads(filter));
}

ReportRead readReport(const ArchiveSettings &settings, qint64 id, Source source, const sql::StopCheck &stopped)
{
    ReportRead out;
    // The limits are read first, so they are returned even when id is not positive or when reading
    // the download fails.
    out.limits = readLimits(settings, stopped);
    // An id of 0 or below means no stored download: text stays empty and failure stays empty.
    if (id <= 0)
        return out;
    try {
        // The Archive is opened from the settings that `source` selects. A Failure raised while
        // opening or reading lands in the catch below.
        const Archive archive(sourceSettings(settings, source), stopped);
        if (const std::optional<DownloadSummary> download = archive.download(id))
            out.text = downloadReportText(*download, archive.where(), reportSignatures(archive, id));
        else
            out.failure = QStringLiteral("%1 no longer has download %2").arg(archive.where()).arg(id);
    } catch (const text::Failure &failure) {
        // On a Failure, only failure is set and text stays nullopt.
        out.failure = failure.message();
    }
    return out;
}

QList<std::pair<QString, QString>> limitsLines(const LimitsRead &read, const QString &serial, const QLocale &locale)
{
    // setFor() may return a set that is not the instrument's own. ownSet() below is what tells the
    // two cases apart in the wording.
    const LimitsSet *set = read.inForce.setFor(serial);
    // Having no set at all and having a set with no limit in it both produce the single line "none
    // set".
    if (set == nullptr || !set->limits.any())
        return {{QStringLiteral("Limits:"), QStringLiteral("none set")}};
    // A missing bound prints "none". A present bound is formatted by `locale`, so 2.5 prints as
    // "2,5" under a German locale.
    const auto one = [&locale](const std::optional<double> &limit) { return limit ? locale.toString(*limit) : QStringLiteral("none"); };
    QList<std::pair<QString, QString>> lines{
        {QStringLiteral("Limits:"), QStringLiteral("lower %1, upper %2 (%3)")
                                        .arg(one(set->limits.lower), one(set->limits.upper),
                                             read.inForce.ownSet(serial) != nullptr ? QStringLiteral("the instrument's own")
                                                                                    : QStringLiteral("the default for all instruments"))},
        {QStringLiteral("Limits set:"), QStringLiteral("by %1 on %2, %3").arg(set->role, set->host, reportTime(set->utc))},
        {QStringLiteral("Limits reason:"), set->reason}};
    // A non-empty teamFailure adds a line saying the limits come from this PC's copy, along with
    // the time that copy was taken.
    if (!read.teamFailure.isEmpty())
        lines.append({QStringLiteral("Limits from:"), QStringLiteral("this PC's copy of the team's, taken %1").arg(reportTime(read.copiedUtc))});
    return lines;
}

} // namespace lmrk::archive
