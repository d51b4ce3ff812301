/*
 * Implements `archive list`, which prints the archive's downloads as an aligned table or, with
 * --json, as a JSON array. With --deleted it reads only the downloads marked deleted through
 * withArchive. Otherwise it reads an archive::Listing through awaitArchive, which can be stopped.
 * Pending downloads, meaning journals not yet stored, are printed first, then the stored
 * downloads. Read failures are reported on standard error, and a non-Done status is still returned
 * after whatever could be listed has been printed.
 */
#include "ArchiveCommandParts.h"
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "StopSignals.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"
#include "archive/ArchiveQueries.h"

#include <QFileInfo>
#include <QJsonArray>

namespace lmrk::cli {

using archive::Archive;
using archive::DownloadSummary;

namespace {

// The ID column of a download not stored yet.
const QString kPendingId = QStringLiteral("pending");

// archive list --deleted: the downloads marked deleted, with who and when.
int listDeleted(const QString &serial, bool json)
{
    // The deleted flag selects only downloads marked deleted; an empty --serial leaves the serial
    // filter unset, so every instrument is listed.
    archive::DownloadFilter filter;
    filter.deleted = true;
    if (!serial.isEmpty())
        filter.serial = serial;
    // Whatever the lambda returns becomes the command's exit code. Each return is cast to int so
    // that every return in the lambda deduces the same type.
    return withArchive([&](Archive &archive) {
        const QList<DownloadSummary> deleted = archive.downloads(filter);
        if (json) {
            QJsonArray array;
            for (const DownloadSummary &d : deleted) {
                QJsonObject object = summaryJson(d);
                // The JSON adds three deletion fields to the usual summary object: when it was
                // deleted, by whom, and the reason.
                object.insert(QStringLiteral("deleted"), jsonTime(d.deletedUtc));
                object.insert(QStringLiteral("deletedBy"), d.deletedBy);
                object.insert(QStringLiteral("deletedReason"), d.deletedReason);
                array << object;
            }
            printJson(QJsonDocument(array));
            return int(Done);
        }
        // The deleted table has eight columns; each row below fills them in the same order as this
        // heading.
        QList<QStringList> rows{{QStringLiteral("ID"), QStringLiteral("STARTED"), QStringLiteral("INSTRUMENT"),
                                 QStringLiteral("LISTING"), QStringLiteral("ENTRIES"), QStringLiteral("DELETED"), QStringLiteral("BY"),
                                 QStringLiteral("REASON")}};
        for (const DownloadSummary &d : deleted)
            rows << QStringList{QString::number(d.id), localTime(d.record.startedUtc), printable(d.record.serial), listingName(d.record),
                                QString::number(d.entries), localTime(d.deletedUtc), printable(d.deletedBy), printable(d.deletedReason)};
        printOut(alignedTable(rows));
        return int(Done);
    });
}

} // namespace

// Handles `archive list` without --deleted: it reads the listing, reports the journals and
// archives that could not be read, and then prints pending downloads before stored ones.
int archiveList(const QStringList &arguments)
{
    const QCommandLineOption json = jsonOption();
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Only the downloads of this instrument."),
                                    QStringLiteral("SERIAL"));
    const QCommandLineOption deleted(QStringLiteral("deleted"), QStringLiteral("Only the downloads marked deleted, with who "
                                                                               "deleted them and when."));
    CommandParser parser(QStringLiteral("archive list"), QStringLiteral("[options]"),
                         QStringLiteral("Lists the downloads in the archive by ID, the newest last; those not stored yet "
                                        "(waiting, or being downloaded now) come first, with the ID pending (in --json "
                                        "named by their journal). Downloads marked deleted are left out. When the team "
                                        "archive cannot be reached, this PC's own downloads are listed from its own "
                                        "archive in its place (as with --local), each marked whether it has reached the "
                                        "team archive."),
                         {serial, deleted, json, localOption()});
    if (!parser.parse(arguments))
        return parser.exitCode();
    // --deleted bypasses the archive settings check and the pending journals; only the --serial
    // and --json options are passed on.
    if (parser.isSet(deleted))
        return listDeleted(parser.value(serial), parser.isSet(json));
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    // When the archive is switched off in the settings, nothing is read and the command returns
    // archiveSwitchedOff's code.
    if (!settings.enabled)
        return archiveSwitchedOff();
    archive::DownloadFilter filter;
    if (!parser.value(serial).isEmpty())
        filter.serial = parser.value(serial);
    // The downloads not stored yet are listed also when the archive cannot be reached.
    StopSignals stop;
    // readListing runs inside awaitArchive with the stop signals in place. The text passed
    // alongside names the archive location left untouched if the wait ends early.
    const std::optional<archive::Listing> read = awaitArchive<archive::Listing>(
        stop, QStringLiteral("%1 is left as it was").arg(settings.where()),
        [&settings, &filter, source = sourceOf(parser)](const archive::sql::StopCheck &) {
            return archive::readListing(settings, filter, source);
        });
    // No listing means the wait was stopped, so the exit code comes from the stop signals.
    if (!read)
        return stop.exitCode();
    const archive::Listing &listing = *read;
    // Each unreadable source and each journal set aside is reported on its own line, and listing
    // still goes on.
    for (const QString &failure : listing.unread)
        printError(QStringLiteral("archive: ") + failure);
    for (const archive::UnreadableJournal &journal : listing.setAside)
        printError(QStringLiteral("archive: kept aside, not stored: %1 (%2)").arg(journal.path, journal.reason));
    // The status is Done only when the archive itself was read; otherwise it is archiveNotRead's
    // code, which is returned at the end even if rows are printed.
    const int status = listing.archiveFailure.isEmpty() ? int(Done) : archiveNotRead(listing.archiveFailure);
    // With a team archive, this PC's own archive stands in for it: marked, IDs its own.
    const bool local = !listing.localArchive.isEmpty();
    // This note appears only when the team archive failed and the PC's own archive was listed in
    // its place, because the IDs shown then belong to that local archive.
    if (local && !listing.archiveFailure.isEmpty())
        printError(QStringLiteral("archive: listing this PC's own downloads from %1 instead; their IDs are its own "
                                  "('lmrk-cli archive show --local ID')")
                       .arg(listing.localArchive));
    // Returns early only when there is nothing to show. For example, with an unreachable archive
    // and two pending journals, two pending rows are printed and the failure status is still
    // returned.
    if (status != Done && listing.pending.isEmpty() && !local)
        return status;
    if (parser.isSet(json)) {
        QJsonArray array;
        for (const auto &[journal, d] : listing.pending) {
            QJsonObject object = summaryJson(d);
            // A pending download has no archive ID, so the journal file name takes the place of
            // "id", and newFiles is null.
            object.remove(QStringLiteral("id"));
            object.insert(QStringLiteral("journal"), QFileInfo(journal).fileName());
            object.insert(QStringLiteral("newFiles"), QJsonValue());
            object.insert(QStringLiteral("pending"), true);
            object.insert(QStringLiteral("state"), d.beingDownloaded ? QStringLiteral("downloading") : QStringLiteral("waiting"));
            // A download still in progress has no end time or outcome yet, so both are written as
            // JSON null instead of whatever the summary held.
            if (d.beingDownloaded) {
                // It has not ended: how it ends is not known yet.
                object.insert(QStringLiteral("ended"), QJsonValue());
                object.insert(QStringLiteral("outcome"), QJsonValue());
            }
            array << object;
        }
        for (const DownloadSummary &d : listing.downloads) {
            QJsonObject object = summaryJson(d);
            object.insert(QStringLiteral("pending"), false);
            object.insert(QStringLiteral("state"), QStringLiteral("stored"));
            // Team state is added only when a local archive stood in, since only then can a stored
            // download still be waiting to reach the team archive.
            if (local)
                addTeamState(object, listing.forwarded.value(d.id));
            array << object;
        }
        printJson(QJsonDocument(array));
        return status;
    }
    QList<QStringList> rows{{QStringLiteral("ID"), QStringLiteral("STARTED"), QStringLiteral("INSTRUMENT"),
                             QStringLiteral("LISTING"), QStringLiteral("FILES"), QStringLiteral("NEW"),
                             QStringLiteral("ENTRIES"), QStringLiteral("OUTCOME")}};
    // The TEAM column exists only for a local listing; the row lambda appends its cell under the
    // same condition, so rows stay aligned with the heading.
    if (local)
        rows.first() << QStringLiteral("TEAM");
    const auto row = [local](const QString &id, const DownloadSummary &d, const QString &newFiles, const QString &team) {
        QStringList out{id, localTime(d.record.startedUtc), printable(d.record.serial), listingName(d.record), QString::number(d.files),
                        newFiles, QString::number(d.entries), printable(archive::listedOutcome(d))};
        if (local)
            out << team;
        return out;
    };
    for (const auto &[journal, d] : listing.pending)
        rows << row(kPendingId, d, QStringLiteral("-"), QStringLiteral("waiting"));
    for (const DownloadSummary &d : listing.downloads) {
        // A team ID of 0 is shown as "waiting", meaning the download has not reached the team
        // archive yet.
        const qint64 teamId = listing.forwarded.value(d.id);
        rows << row(QString::number(d.id), d, QString::number(d.newFiles), teamId != 0 ? QString::number(teamId) : QStringLiteral("waiting"));
    }
    printOut(alignedTable(rows));
    return status;
}

} // namespace lmrk::cli
