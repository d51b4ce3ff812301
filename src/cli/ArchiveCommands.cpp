/*
 * Runs the archive subcommands of the command-line tool: list, show, export, stats, sync, delete,
 * restore, purge, grant and check. Each parses its own arguments with CommandParser and returns an
 * exit code. Most reach the archive through withArchive, which reads the archive settings, refuses
 * when the archive is switched off, and runs one step on an open Archive while stop signals are
 * watched, turning Failure and standard output errors into exit codes. list and sync call
 * awaitArchive themselves with readListing and storePending, so journals of downloads not yet
 * stored are still listed or stored around a failing archive. delete and restore change only a
 * mark, with a reason for the audit trail, through markDownload.
 */
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "ExportOutcome.h"
#include "OutputFiles.h"
#include "StopSignals.h"
#include "TerminalHost.h"
#include "StatisticsOutput.h"
#include "TerminalOutput.h"
#include "TerminalQuestion.h"
#include "archive/Archive.h"
#include "archive/ArchiveQueries.h"
#include "archive/PendingDownloads.h"
#include "archive/Sql.h"
#include "reports/DownloadExport.h"
#include "session/AutoExport.h"
#include "session/RunToEnd.h"
#include "settings/Settings.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <unistd.h>

#include <functional>

namespace lmrk::cli {

using archive::Archive;
using archive::DownloadSummary;
using exchanges::DownloadRecord;

namespace {

QString number(qint64 value)
{
    return QString::number(value);
}


QString listingName(const DownloadRecord &record)
{
    return record.kind == DownloadRecord::Kind::Debug ? QStringLiteral("Debug") : QStringLiteral("Datalog");
}

// The ID column of a download not stored yet.
const QString kPendingId = QStringLiteral("pending");

const QString kSwitchedOff = QStringLiteral("archive: the archive is switched off (Enabled=false in the group Archive of the settings)");

// Built once and shared by every command that lists them among its parser's options.
const QCommandLineOption kJson(QStringLiteral("json"), QStringLiteral("Print JSON for scripts instead of the table."));

const QCommandLineOption kLocal(QStringLiteral("local"),
                                QStringLiteral("Read this PC's own archive, which keeps every download made here (with a team "
                                               "archive, also those not yet forwarded to it); IDs are its own."));

// Source::Settings leaves the choice of archive to the user's settings; only --local picks this
// PC's own archive, whose IDs are not the team's.
archive::Source sourceOf(const CommandParser &parser)
{
    return parser.isSet(kLocal) ? archive::Source::Local : archive::Source::Settings;
}

// Whether a download of this PC's own archive has reached the team archive, for JSON:
// "teamId" (null while it has not) and "state" ("stored" once there, "waiting" before).
void addTeamState(QJsonObject &object, std::optional<qint64> teamId)
{
    // The three cases of teamId: nullopt gives teamId null and state stored; 0 gives null and
    // waiting; any other ID, e.g. 42, gives 42 and stored. A state already in the object is
    // replaced, which archiveList relies on.
    object.insert(QStringLiteral("local"), true);
    object.insert(QStringLiteral("teamId"), teamId && *teamId != 0 ? QJsonValue(*teamId) : QJsonValue());
    object.insert(QStringLiteral("state"), !teamId || *teamId != 0 ? QStringLiteral("stored") : QStringLiteral("waiting"));
}

// An invalid time becomes JSON null. A valid one is turned to UTC before formatting, so the same
// moment prints the same text on any PC, with a trailing Z.
QJsonValue jsonTime(const QDateTime &utc)
{
    return utc.isValid() ? QJsonValue(utc.toUTC().toString(Qt::ISODate)) : QJsonValue();
}

// One download as `archive list --json` gives it; `archive show --json` adds to it.
QJsonObject downloadJson(const DownloadSummary &d)
{
    // complete is true only for Outcome::Complete. outcome is the machine key, and outcomeText is
    // the text listedOutcome gives, the same as the table's OUTCOME column. archiveList removes or
    // nulls some of these fields for downloads not stored yet.
    const DownloadRecord &r = d.record;
    return {{QStringLiteral("id"), d.id},
            {QStringLiteral("started"), jsonTime(r.startedUtc)},
            {QStringLiteral("ended"), jsonTime(r.endedUtc)},
            {QStringLiteral("serial"), r.serial},
            {QStringLiteral("port"), r.port},
            {QStringLiteral("listing"), listingName(r).toLower()},
            {QStringLiteral("files"), d.files},
            {QStringLiteral("newFiles"), d.newFiles},
            {QStringLiteral("entries"), d.entries},
            {QStringLiteral("complete"), r.ended.outcome == exchanges::Outcome::Complete},
            {QStringLiteral("outcome"), exchanges::outcomeKey(r.ended.outcome)},
            {QStringLiteral("outcomeText"), archive::listedOutcome(d)}};
}

void printJson(const QJsonDocument &document)
{
    printOut(QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
}

// The archive could not be opened or read: says why, for ArchiveNotRead.
int archiveNotRead(const QString &failure)
{
    // The failure text goes in as it came, either from a Failure caught by withArchive or from a
    // listing's archiveFailure.
    printError(QStringLiteral("the archive cannot be read: %1; check the archive settings in LMRK, or its server").arg(failure));
    return ArchiveNotRead;
}


// The download ID, the one word the command takes; nullopt after a usage error.
std::optional<qint64> downloadId(CommandParser &parser)
{
    // Only the first positional word is read; a missing one reads as 0 with isNumber false. For
    // example, '12' gives 12, while '12x', '0' and '-3' are refused with the word quoted.
    const QStringList words = parser.positionalArguments();
    bool isNumber = false;
    const qint64 id = words.value(0).toLongLong(&isNumber);
    if (words.isEmpty() || !isNumber || id <= 0) {
        parser.refuse(words.isEmpty() ? QStringLiteral("which download? Give its ID, as 'lmrk-cli archive list' shows it")
                                      : QStringLiteral("'%1' is not a download ID").arg(words.constFirst()));
        return std::nullopt;
    }
    return id;
}

// A word as a POSIX shell reads it back unchanged: as it is when it holds nothing the
// shell would take apart, else in single quotes.
QString shellWord(const QString &word)
{
    // Only letters, digits and the marks in the class pass unquoted. For example, team_db stays as
    // it is, while "my db" becomes 'my db', and it's becomes 'it'\''s': each quote closes the
    // quoting, adds an escaped quote and reopens. An empty word fails the + and comes out as ''.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

int noSuchDownload(qint64 id)
{
    printError(QStringLiteral("the archive has no download %1; 'lmrk-cli archive list' shows the IDs it has").arg(id));
    return ArchiveNotRead;
}

// %1 appears twice, so the ID shows both in the sentence and in the restore command to copy. The
// whole line goes through printable, since deletedBy is text read from the archive.
int deletedDownload(const DownloadSummary &d)
{
    printError(printable(QStringLiteral("download %1 was deleted by %2 on %3; 'lmrk-cli archive restore %1' brings it back")
                             .arg(number(d.id), d.deletedBy, localTime(d.deletedUtc))));
    return ArchiveNotRead;
}

// archive list --deleted: the downloads marked deleted, with who and when.
int listDeleted(const QString &serial, bool json)
{
    // The filter asks only for downloads marked deleted. A serial is set only when one was given,
    // so an empty --serial lists every instrument. The archive opened is the one the settings
    // name.
    archive::DownloadFilter filter;
    filter.deleted = true;
    if (!serial.isEmpty())
        filter.serial = serial;
    return withArchive([&](Archive &archive) {
        const QList<DownloadSummary> deleted = archive.downloads(filter);
        if (json) {
            QJsonArray array;
            for (const DownloadSummary &d : deleted) {
                // The JSON of each deleted download is the list's download object plus the three
                // deletion fields; deletedUtc goes through jsonTime, so it is UTC or null.
                QJsonObject object = downloadJson(d);
                object.insert(QStringLiteral("deleted"), jsonTime(d.deletedUtc));
                object.insert(QStringLiteral("deletedBy"), d.deletedBy);
                object.insert(QStringLiteral("deletedReason"), d.deletedReason);
                array << object;
            }
            printJson(QJsonDocument(array));
            return int(Done);
        }
        QList<QStringList> rows{{QStringLiteral("ID"), QStringLiteral("STARTED"), QStringLiteral("INSTRUMENT"),
                                 QStringLiteral("LISTING"), QStringLiteral("ENTRIES"), QStringLiteral("DELETED"), QStringLiteral("BY"),
                                 QStringLiteral("REASON")}};
        // Text read from the archive, such as the serial, the deleter and the reason, goes through
        // printable before it enters the table; localTime shows '-' for a missing time.
        for (const DownloadSummary &d : deleted)
            rows << QStringList{number(d.id), localTime(d.record.startedUtc), printable(d.record.serial), listingName(d.record),
                                number(d.entries), localTime(d.deletedUtc), printable(d.deletedBy), printable(d.deletedReason)};
        printOut(alignedTable(rows));
        return int(Done);
    });
}

// Marks download `id` deleted or takes the mark back with `change`, and says `done`;
// when `change` found nothing to do, `unchanged` says why. A Failure `change` raises is a
// refusal (the archive was read), said as it is.
int markDownload(qint64 id, const std::function<bool(Archive &, qint64)> &change,
                 const std::function<int(Archive &, qint64)> &unchanged, const QString &done)
{
    // A Failure from change is caught here, so withArchive's handler, which would blame reading
    // the archive, never sees it; false from change hands the exit code to unchanged.
    return withArchive([&](Archive &archive) {
        try {
            if (!change(archive, id))
                return unchanged(archive, id);
        } catch (const text::Failure &failure) {
            printError(printable(failure.message()));
            return int(ArchiveNotRead);
        }
        printOut(done);
        return int(Done);
    });
}

// Asks `question` on the terminal; true for an answer that starts with y, false at the
// input's end; nullopt when a stop signal came first.
std::optional<bool> confirmOnTerminal(const QString &question, StopSignals &stop)
{
    // The question gets ' [y/N] ' added, so no answer means no. Any answer starting with y or Y
    // confirms, e.g. 'Yes' gives true, while 'n' or an empty line gives false. 'nothing was
    // deleted' is what askOnTerminal is given to say when stopped, since only archiveDelete asks
    // this.
    const std::optional<QString> answer = askOnTerminal(question + QStringLiteral(" [y/N] "), stop, QStringLiteral("nothing was deleted"));
    if (!answer)
        return std::nullopt;
    return answer->toLower().startsWith(QLatin1Char('y'));
}

// The --reason option of the commands that change what the archive shows.
QCommandLineOption reasonOption(const QString &what)
{
    // what fills %1: 'it is deleted' makes the help text 'Why it is deleted; kept in the audit
    // trail …'. The option takes a value shown as TEXT.
    return QCommandLineOption(QStringLiteral("reason"), QStringLiteral("Why %1; kept in the audit trail (asked on a terminal when "
                                                                       "not given).").arg(what),
                              QStringLiteral("TEXT"));
}

// The reason given with --reason, else asked on the terminal. nullopt when none came:
// without a terminal a usage error (exit 1), on one an empty answer (exit 5) or a stop.
std::optional<QString> reasonFor(CommandParser &parser, const QCommandLineOption &option, const QString &unchanged, int &exitCode)
{
    // A reason of only spaces trims to empty and counts as not given, so the user is asked, or
    // refused without a terminal.
    const QString given = parser.value(option).trimmed();
    if (!given.isEmpty())
        return given;
    // Without a terminal on standard input nobody can be asked, so a script has to pass --reason;
    // the exit code is the parser's usage one.
    if (::isatty(STDIN_FILENO) != 1) {
        parser.refuse(QStringLiteral("why? Give --reason TEXT; it is kept in the audit trail"));
        exitCode = parser.exitCode();
        return std::nullopt;
    }
    StopSignals stop;
    const std::optional<QString> answer = askOnTerminal(QStringLiteral("Reason (kept in the audit trail): "), stop, unchanged);
    if (!answer) {
        exitCode = stop.exitCode();
        return std::nullopt;
    }
    // As without a terminal: a reason is part of the command.
    if (answer->isEmpty()) {
        printError(QStringLiteral("no reason given; %1").arg(unchanged));
        exitCode = WrongUsage;
        return std::nullopt;
    }
    return *answer;
}

} // namespace

// Invalid times show as '-', so table cells are never empty. Valid ones are shown in the PC's
// local time to the second, while JSON keeps UTC through jsonTime.
QString localTime(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

// Flow: settings for the chosen source, a switched-off check, then awaitArchive under StopSignals.
// The step's own exit code passes through unless something is caught: a Failure becomes
// archiveNotRead with its message, a closed standard output becomes OutputClosed, and a failed
// write goes to standardOutputNotWritten.
int withArchive(const std::function<int(Archive &)> &step, archive::Source source)
{
    // The enabled check is made on the settings after the source is applied, so it is made for the
    // archive actually opened.
    const archive::ArchiveSettings settings = archive::sourceSettings(archive::ArchiveSettings::fromUserSettings(), source);
    if (!settings.enabled) {
        printError(kSwitchedOff);
        return ArchiveNotRead;
    }
    StopSignals stop;
    const std::optional<int> status = awaitArchive<int>(
        stop, QStringLiteral("%1 is left as it was").arg(settings.where()), [&](const archive::sql::StopCheck &stopped) {
            try {
                Archive archive(settings, stopped);
                return step(archive);
            } catch (const text::Failure &failure) {
                return archiveNotRead(failure.message());
            } catch (const StandardOutputClosed &) {
                return int(OutputClosed);
            } catch (const StandardOutputFailed &failed) {
                return standardOutputNotWritten(failed);
            }
        });
    // awaitArchive gives nullopt when a stop signal ended the wait; the stop's exit code is then
    // the command's.
    return status.value_or(stop.exitCode());
}

// Lists pending downloads first, then stored ones. It keeps printing what it has even when the
// archive failed, while still returning the failure's exit code.
int archiveList(const QStringList &arguments)
{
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
                         {serial, deleted, kJson, kLocal});
    if (!parser.parse(arguments))
        return parser.exitCode();
    // --deleted goes its own way through listDeleted and withArchive; the other options apart from
    // --serial and --json do not reach it.
    if (parser.isSet(deleted))
        return listDeleted(parser.value(serial), parser.isSet(kJson));
    // Checked on the user's settings as they stand; the source from --local is applied inside
    // readListing.
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    if (!settings.enabled) {
        printError(kSwitchedOff);
        return ArchiveNotRead;
    }
    archive::DownloadFilter filter;
    if (!parser.value(serial).isEmpty())
        filter.serial = parser.value(serial);
    // The downloads not stored yet are listed also when the archive cannot be reached.
    StopSignals stop;
    // The source is worked out once, in the capture; the stop check is not handed on, as
    // readListing takes only settings, filter and source.
    const std::optional<archive::Listing> read = awaitArchive<archive::Listing>(
        stop, QStringLiteral("%1 is left as it was").arg(settings.where()),
        [&settings, &filter, source = sourceOf(parser)](const archive::sql::StopCheck &) {
            return archive::readListing(settings, filter, source);
        });
    if (!read)
        return stop.exitCode();
    const archive::Listing &listing = *read;
    // Unread parts and journals kept aside are each named on standard error, but only
    // archiveFailure changes the exit code.
    for (const QString &failure : listing.unread)
        printError(QStringLiteral("archive: ") + failure);
    for (const archive::UnreadableJournal &journal : listing.setAside)
        printError(QStringLiteral("archive: kept aside, not stored: %1 (%2)").arg(journal.path, journal.reason));
    const int status = listing.archiveFailure.isEmpty() ? int(Done) : archiveNotRead(listing.archiveFailure);
    // With a team archive, this PC's own archive stands in for it: marked, IDs its own.
    const bool local = !listing.localArchive.isEmpty();
    // The notice appears only when the archive failed and this PC's own archive was listed in its
    // place, so the user learns that the IDs shown need --local.
    if (local && !listing.archiveFailure.isEmpty())
        printError(QStringLiteral("archive: listing this PC's own downloads from %1 instead; their IDs are its own "
                                  "('lmrk-cli archive show --local ID')")
                       .arg(listing.localArchive));
    // Ends early only when there is nothing at all to show: the archive failed, no download waits,
    // and no own archive stood in. In every other case the list is printed and the failure's
    // status is still returned.
    if (status != Done && listing.pending.isEmpty() && !local)
        return status;
    if (parser.isSet(kJson)) {
        QJsonArray array;
        // Pending downloads come before stored ones, in both the JSON and the table.
        for (const auto &[journal, d] : listing.pending) {
            QJsonObject object = downloadJson(d);
            // A pending download has no archive ID; the journal's file name, without its folder,
            // names it instead.
            object.remove(QStringLiteral("id"));
            object.insert(QStringLiteral("journal"), QFileInfo(journal).fileName());
            // newFiles is null for a pending download, as the table's NEW column shows '-'.
            object.insert(QStringLiteral("newFiles"), QJsonValue());
            object.insert(QStringLiteral("pending"), true);
            object.insert(QStringLiteral("state"), d.beingDownloaded ? QStringLiteral("downloading") : QStringLiteral("waiting"));
            // A download still being downloaded also gets null for ended and outcome, over the
            // values downloadJson put there.
            if (d.beingDownloaded) {
                // It has not ended: how it ends is not known yet.
                object.insert(QStringLiteral("ended"), QJsonValue());
                object.insert(QStringLiteral("outcome"), QJsonValue());
            }
            array << object;
        }
        for (const DownloadSummary &d : listing.downloads) {
            QJsonObject object = downloadJson(d);
            object.insert(QStringLiteral("pending"), false);
            object.insert(QStringLiteral("state"), QStringLiteral("stored"));
            // addTeamState runs after state was set to stored and replaces it. forwarded.value
            // gives 0 for an ID not forwarded, so such a download ends as state waiting with
            // teamId null.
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
    // The TEAM header is added only when the own archive stood in, and the row lambda adds a cell
    // only then, so every row has as many cells as the header.
    if (local)
        rows.first() << QStringLiteral("TEAM");
    const auto row = [local](const QString &id, const DownloadSummary &d, const QString &newFiles, const QString &team) {
        QStringList out{id, localTime(d.record.startedUtc), printable(d.record.serial), listingName(d.record), number(d.files),
                        newFiles, number(d.entries), printable(archive::listedOutcome(d))};
        if (local)
            out << team;
        return out;
    };
    // Pending rows show 'pending' as ID, '-' as NEW and 'waiting' as TEAM; the TEAM cell is
    // dropped when no own archive stood in.
    for (const auto &[journal, d] : listing.pending)
        rows << row(kPendingId, d, QStringLiteral("-"), QStringLiteral("waiting"));
    for (const DownloadSummary &d : listing.downloads) {
        // forwarded.value gives 0 for a download not forwarded, shown as waiting. For example, own
        // download 5 forwarded as team download 31 shows 31.
        const qint64 teamId = listing.forwarded.value(d.id);
        rows << row(number(d.id), d, number(d.newFiles), teamId != 0 ? number(teamId) : QStringLiteral("waiting"));
    }
    printOut(alignedTable(rows));
    return status;
}

// Refuses a missing or deleted download. Output is either JSON extending the list's object, or a
// title with three aligned tables: the fields, provenance, and files.
int archiveShow(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive show"), QStringLiteral("ID [options]"),
                         QStringLiteral("Shows one download of the archive: where and when it ran, how it ended, and its "
                                        "files."),
                         {kJson, kLocal});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    // The team archive's presence is judged from the user's settings (PostgreSQL), independent of
    // --local.
    const bool team = archive::ArchiveSettings::fromUserSettings().isPostgres();
    return withArchive([&](Archive &archive) {
        const std::optional<DownloadSummary> d = archive.download(*id);
        if (!d)
            return noSuchDownload(*id);
        // A download marked deleted is not shown; the error says who deleted it and how to restore
        // it.
        if (d->deletedUtc.isValid())
            return deletedDownload(*d);
        const DownloadRecord &r = d->record;
        const QList<archive::ArchivedFile> archivedFiles = archive.files(*id);
        // This PC's own copy says whether the team archive has it.
        std::optional<qint64> teamId;
        // teamId is set only with a team archive and --local; forwarded().value gives 0 when this
        // PC's download has not reached the team archive yet.
        if (team && parser.isSet(kLocal))
            teamId = archive.forwarded().value(*id);
        if (parser.isSet(kJson)) {
            QJsonObject object = downloadJson(*d);
            object.insert(QStringLiteral("announced"), r.announced);
            // lines counts the raw lines received for the download.
            object.insert(QStringLiteral("lines"), r.rawLines.size());
            const exchanges::Provenance &made = r.provenance;
            object.insert(QStringLiteral("host"), made.host);
            object.insert(QStringLiteral("user"), made.user);
            object.insert(QStringLiteral("role"), d->role);
            object.insert(QStringLiteral("program"), made.program);
            object.insert(QStringLiteral("timeZone"), made.timeZone);
            // A missing UTC offset is JSON null rather than 0, so it is not mistaken for UTC.
            object.insert(QStringLiteral("utcOffsetSeconds"), made.utcOffsetSeconds ? QJsonValue(*made.utcOffsetSeconds) : QJsonValue());
            object.insert(QStringLiteral("rawSha256"), d->rawSha256);
            QJsonArray files;
            for (const archive::ArchivedFile &f : archivedFiles)
                files << QJsonObject{{QStringLiteral("slot"), f.slot},
                                     {QStringLiteral("fileNr"), f.fileNr},
                                     {QStringLiteral("loggedOn"), f.loggedOn},
                                     {QStringLiteral("entries"), f.entries},
                                     {QStringLiteral("new"), f.isNew}};
            object.insert(QStringLiteral("fileList"), files);
            // With --local but no team archive, teamId stays nullopt, so addTeamState writes
            // teamId null and state stored.
            if (parser.isSet(kLocal))
                addTeamState(object, teamId);
            printJson(QJsonDocument(object));
            return int(Done);
        }
        // archive::downloadTitle gives the heading line; it goes through printable like every text
        // taken from the archive.
        QString out = printable(archive::downloadTitle(*d)) + QLatin1Char('\n');
        QList<QStringList> fields{{QStringLiteral("Port:"), r.port},
                             {QStringLiteral("Started:"), localTime(r.startedUtc)},
                             {QStringLiteral("Ended:"), localTime(r.endedUtc)},
                             {QStringLiteral("Listing:"), QStringLiteral("%1, %2 announced").arg(listingName(r), number(r.announced))},
                             {QStringLiteral("Outcome:"), printable(exchanges::outcomeText(r.ended))},
                             {QStringLiteral("Lines:"), QStringLiteral("%1 received").arg(r.rawLines.size())},
                             {QStringLiteral("Files:"), QStringLiteral("%1 (%2 new), %3 entries")
                                                            .arg(number(d->files), number(d->newFiles), number(d->entries))}};
        // The team line appears only when teamId was set above: 0 reads as waiting on this PC, any
        // other value as the team's download ID.
        if (teamId)
            fields << QStringList{QStringLiteral("Team archive:"), *teamId != 0 ? QStringLiteral("download %1").arg(*teamId)
                                                                                : QStringLiteral("not yet (waiting on this PC)")};
        out += alignedTable(fields);
        QList<QStringList> made;
        // Provenance gets its own table after a blank line; a colon is added to each name to match
        // the first table's labels.
        for (const auto &[name, value] : archive::provenanceFields(*d))
            made << QStringList{name + QLatin1Char(':'), printable(value)};
        out += QLatin1Char('\n') + alignedTable(made);
        QList<QStringList> files{{QStringLiteral("SLOT"), QStringLiteral("FILE NR"), QStringLiteral("LOGGED ON"),
                                  QStringLiteral("ENTRIES"), QStringLiteral("NEW")}};
        for (const archive::ArchivedFile &f : archivedFiles)
            files << QStringList{number(f.slot), number(f.fileNr), printable(f.loggedOn), number(f.entries),
                                 f.isNew ? QStringLiteral("yes") : QStringLiteral("no")};
        // The header row is always there, so a size above 1 means at least one file; a download
        // without files prints no file table.
        if (files.size() > 1)
            out += QLatin1Char('\n') + alignedTable(files);
        printOut(out);
        return int(Done);
    }, sourceOf(parser));
}

// Order matters: the outputs are checked and tried before the archive is opened. The archive step
// then fills store, serial and debugReport, and only after it succeeds does writeEach write
// anything.
int archiveExport(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive export"), QStringLiteral("ID [options]"),
                         QStringLiteral("Writes one download of the archive to the files asked for, as download writes "
                                        "them."),
                         OutputFiles::options() << kLocal);
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    store::LogStore store;
    QString debugReport;
    QString serial;
    // OutputFiles is given store, debugReport and serial while they are still empty; they are
    // filled by the archive step below before writeEach runs.
    const OutputFiles outputs(parser, store, debugReport, serial);
    if (outputs.isEmpty()) {
        parser.refuse(QStringLiteral("nothing to write: give --report, --save, --csv or --csv-semicolon"));
        return parser.exitCode();
    }
    // A count above 1 means '-' was given for more than one output; their writes would mix on
    // standard output.
    if (outputs.toStandardOutput() > 1) {
        parser.refuse(QStringLiteral("only one output can go to standard output: give '-' once"));
        return parser.exitCode();
    }
    // tryEach runs before the archive is opened, so an output that cannot be made ends the command
    // before any reading.
    if (const int tried = outputs.tryEach(); tried != Done)
        return tried;
    const int status = withArchive([&](Archive &archive) {
        const std::optional<DownloadSummary> d = archive.download(*id);
        if (!d)
            return noSuchDownload(*id);
        if (d->deletedUtc.isValid())
            return deletedDownload(*d);
        // load fills store with the download's files; the record supplies the serial and, with
        // store, the debug report.
        const DownloadRecord record = archive.load(*id, store).record;
        serial = record.serial;
        debugReport = reports::storedDebugReport(record, store);
        return int(Done);
    }, sourceOf(parser));
    // Any archive error ends the command before writeEach, so no file is written from a download
    // that could not be read.
    return status != Done ? status : outputs.writeEach();
}

// Reads the download into a LogStore and fetches the limits. It then computes statistics per file
// against the instrument's limits, for every file or only the one --file names.
int archiveStats(const QStringList &arguments)
{
    const QCommandLineOption fileOption(QStringLiteral("file"), QStringLiteral("Only the file in place N of the download (1 for its first)."),
                                        QStringLiteral("N"));
    CommandParser parser(QStringLiteral("archive stats"), QStringLiteral("ID [options]"),
                         QStringLiteral("Shows the statistics of each file of one download of the archive: entries, "
                                        "unreadable readings, first and last stamp, duration, minimum and maximum with "
                                        "their stamps, mean, sample standard deviation, and against the instrument's "
                                        "limits (the team's, as 'lmrk-cli archive limits' shows them) the readings below and above, the time outside and the "
                                        "longest excursion."),
                         {fileOption, kJson, kLocal});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    std::optional<qint64> onlyFile;
    // --file counts from 1. Text, 0 and negatives are refused here; a number past the last file
    // can only be refused once the download is loaded.
    if (parser.isSet(fileOption)) {
        bool isNumber = false;
        onlyFile = parser.value(fileOption).toLongLong(&isNumber);
        if (!isNumber || *onlyFile < 1) {
            parser.refuse(QStringLiteral("--file: '%1' is not a file's place (1 for the first)").arg(parser.value(fileOption)));
            return parser.exitCode();
        }
    }
    store::LogStore store;
    QString serial;
    const int status = withArchive([&](Archive &archive) {
        if (!archive.download(*id))
            return noSuchDownload(*id);
        serial = archive.load(*id, store).record.serial;
        return int(Done);
    }, sourceOf(parser));
    if (status != Done)
        return status;
    // Checked against the loaded store: a download of 3 files accepts --file 3 but refuses --file
    // 4.
    if (onlyFile && *onlyFile > store.FilesDownloaded) {
        printError(QStringLiteral("download %1 has %2 files: there is no file %3").arg(*id).arg(store.FilesDownloaded).arg(*onlyFile));
        return ArchiveNotRead;
    }
    StopSignals stop;
    // The limits are read only after the download loaded, under their own stop watch; a stop while
    // waiting ends with the stop's exit code.
    const std::optional<archive::LimitsRead> limits = awaitLimits(stop);
    if (!limits)
        return stop.exitCode();
    QList<analysis::FileStatistics> files = analysis::downloadStatistics(store, limits->limitsFor(serial));
    // The statistics are computed for every file and then cut down, so --file 2 keeps files.at(1).
    if (onlyFile)
        files = {files.at(*onlyFile - 1)};
    if (parser.isSet(kJson)) {
        // An empty serial is JSON null and 'not known' in text, not an empty string.
        printJson(QJsonDocument(QJsonObject{{QStringLiteral("serial"), serial.isEmpty() ? QJsonValue() : QJsonValue(serial)},
                                            {QStringLiteral("files"), statisticsJson(files)}}));
        return int(Done);
    }
    printOut(QStringLiteral("Instrument %1\n\n").arg(serial.isEmpty() ? QStringLiteral("not known") : printable(serial))
             + (files.isEmpty() ? QStringLiteral("No files.\n") : statisticsText(files)));
    return int(Done);
}

// Writes the waiting automatic exports first, then stores the waiting journals. It then writes the
// exports of downloads recovered from journals and prints one line of counts. Its exit code is
// decided in this order: refused, something left or kept aside, exports needing attention.
int archiveSync(const QStringList &arguments)
{
    const QCommandLineOption dropExports(QStringLiteral("drop-exports"),
                                         QStringLiteral("Drop the automatic exports that wait and cannot be written now "
                                                        "(each is named), instead of keeping them for a later try."));
    CommandParser parser(QStringLiteral("archive sync"), QStringLiteral("[options]"),
                         QStringLiteral("Stores the downloads that wait in their journals (made while the archive could "
                                        "not be reached, or left by a program that stopped) in the archive, oldest first, "
                                        "each once. A journal that cannot be read back is kept aside, never deleted. A "
                                        "download another program is still downloading is left to it, which stores it when "
                                        "it ends. Exits 0 when none is left waiting and none is kept aside. Also writes the "
                                        "automatic exports that wait, each into the folder it was made for, and those of "
                                        "downloads stored from the journal of a program that stopped; exits 4 when an export "
                                        "waits for a reason that does not pass by itself or is lost."),
                         {dropExports});
    if (!parser.parse(arguments))
        return parser.exitCode();
    const TerminalOutput errors(STDERR_FILENO);
    // What became of the exports is shown unless quiet, as a download's summary is.
    TerminalHost host(errors, parser.verbosity() < 0 ? -1 : 1);
    // With --drop-exports, exports that cannot be written now are dropped and named rather than
    // kept for a later try.
    session::AutoExported exported = session::writeWaitingExports(host, parser.isSet(dropExports));
    host.flush();
    // The closing line of a sync whose exports need the user; 0 when they do not.
    const auto exportsDone = [&]() -> int {
        if (!exported.needsAttention())
            return Done;
        printError(exportShortfall(exported));
        return OutputNotWritten;
    };
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    // Exports were written before this check, so they are still written when the archive is
    // switched off; only storing is refused.
    if (!settings.enabled) {
        printError(kSwitchedOff);
        return ArchiveNotRead;
    }
    StopSignals stop;
    // The stop text tells the user the journals still wait and which command picks them up.
    const std::optional<archive::SyncResult> stored = awaitArchive<archive::SyncResult>(
        stop, QStringLiteral("the downloads not yet stored wait in their journals; run 'lmrk-cli archive sync' again"),
        [&settings](const archive::sql::StopCheck &stopped) { return archive::storePending(settings, stopped); });
    if (!stored)
        return stop.exitCode();
    const archive::SyncResult &result = *stored;
    // Exports of the downloads recovered from a stopped program's journals are run to their end
    // and added to exported, so needsAttention below covers them too.
    exported.add(session::runToEnd(session::exportRecovered(result.recovered, host)));
    host.flush();
    const QList<archive::UnreadableJournal> aside = archive::unreadableJournals();
    // Parts beyond stored and waiting appear only when non-zero. For example, 3 stored, 1 waiting
    // and 2 kept aside prints '3 stored, 1 waiting, 2 kept aside'.
    QString counts = QStringLiteral("%1 stored, %2 waiting").arg(result.stored).arg(result.left);
    if (result.elsewhere > 0)
        counts += QStringLiteral(", %1 being stored elsewhere").arg(result.elsewhere);
    if (result.downloading > 0)
        counts += QStringLiteral(", %1 being downloaded by another program").arg(result.downloading);
    if (!aside.isEmpty())
        counts += QStringLiteral(", %1 kept aside").arg(aside.size());
    if (!exported.waiting.isEmpty())
        counts += QStringLiteral(", %1 exports waiting").arg(exported.waiting.size());
    printOut(counts + QLatin1Char('\n'));
    for (const archive::UnreadableJournal &journal : aside)
        printError(QStringLiteral("archive: kept aside, not stored: %1 (%2)").arg(journal.path, journal.reason));
    // Only one closing error line is printed: a storing failure takes the place of the note about
    // journals kept aside; each of those journals was already named above.
    if (!result.failure.isEmpty())
        printError(QStringLiteral("archive: ") + result.failure);
    else if (!aside.isEmpty())
        printError(QStringLiteral("archive: %1 journals cannot be read back; they are kept in %2 for a person to look at")
                       .arg(aside.size())
                       .arg(archive::unreadableFolder()));
    // A refusal is no fault of the archive: the role needs a right, and this PC keeps what waits.
    if (result.refused)
        return int(OutputNotWritten);
    // Checked after a refusal and before exports, so exports decide the exit code only when
    // nothing is left waiting and nothing is kept aside.
    if (result.left != 0 || !aside.isEmpty())
        return ArchiveNotRead;
    return exportsDone();
}

// On a terminal it first looks the download up and asks for confirmation, then asks the reason;
// without a terminal it skips the question, and --reason becomes required. It always works on the
// settings' archive.
int archiveDelete(const QStringList &arguments)
{
    const QCommandLineOption reason = reasonOption(QStringLiteral("it is deleted"));
    CommandParser parser(QStringLiteral("archive delete"), QStringLiteral("ID --reason TEXT [options]"),
                         QStringLiteral("Marks one download of the archive deleted, with who, when and why, as an event of "
                                        "the audit trail: it leaves the lists, and 'lmrk-cli archive restore ID' brings it "
                                        "back; only 'lmrk-cli archive purge' removes it for good. Asks first when standard "
                                        "input is a terminal."),
                         {reason});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    // The lookup before the question lets a missing or already deleted download end the command
    // before the user is asked anything.
    if (::isatty(STDIN_FILENO) == 1) {
        QString title;
        const int found = withArchive([&](Archive &archive) {
            const std::optional<DownloadSummary> d = archive.download(*id);
            if (!d)
                return noSuchDownload(*id);
            if (d->deletedUtc.isValid())
                return deletedDownload(*d);
            title = archive::downloadTitle(*d);
            return int(Done);
        });
        if (found != Done)
            return found;
        StopSignals stop;
        // Only an answer starting with y goes on; anything else prints 'nothing was deleted' and
        // ends in ArchiveNotRead.
        const std::optional<bool> yes = confirmOnTerminal(printable(QStringLiteral("Delete %1?").arg(title)), stop);
        if (!yes)
            return stop.exitCode();
        if (!*yes) {
            printError(QStringLiteral("nothing was deleted"));
            return ArchiveNotRead;
        }
    }
    int exitCode = Done;
    // The reason is asked after the confirmation, so a user who says no is never asked why.
    const std::optional<QString> why = reasonFor(parser, reason, QStringLiteral("nothing was deleted"), exitCode);
    if (!why)
        return exitCode;
    // When markDeleted returns false, the download is looked up again. Found means it already
    // bears the mark, and deletedDownload says by whom. Not found gives noSuchDownload.
    return markDownload(
        *id, [&why](Archive &archive, qint64 id) { return archive.markDeleted(id, *why); },
        [](Archive &archive, qint64 id) {
            const std::optional<DownloadSummary> d = archive.download(id);
            return d ? deletedDownload(*d) : noSuchDownload(id);
        },
        QStringLiteral("Download %1 is marked deleted; 'lmrk-cli archive restore %1' brings it back\n").arg(*id));
}

// Like delete but without a confirmation question: a reason is required, and the restore is added
// beside the delete in the audit trail.
int archiveRestore(const QStringList &arguments)
{
    const QCommandLineOption reason = reasonOption(QStringLiteral("it is restored"));
    CommandParser parser(QStringLiteral("archive restore"), QStringLiteral("ID --reason TEXT [options]"),
                         QStringLiteral("Brings back a download marked deleted, as 'lmrk-cli archive list --deleted' shows "
                                        "them; the delete stays in the audit trail beside the restore."),
                         {reason});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    int exitCode = Done;
    const std::optional<QString> why = reasonFor(parser, reason, QStringLiteral("nothing was restored"), exitCode);
    if (!why)
        return exitCode;
    // When restore returns false, a download that exists is reported as not deleted; one that does
    // not exist gets noSuchDownload.
    return markDownload(
        *id, [&why](Archive &archive, qint64 id) { return archive.restore(id, *why); },
        [](Archive &archive, qint64 id) {
            if (!archive.download(id))
                return noSuchDownload(id);
            printError(QStringLiteral("download %1 is not deleted; there is nothing to restore").arg(id));
            return int(ArchiveNotRead);
        },
        QStringLiteral("Download %1 is back in the archive's lists\n").arg(*id));
}

// Removes for good every download marked deleted before the given local day. A refusal from the
// archive, such as a role that does not own its tables, ends in ArchiveNotRead.
int archivePurge(const QStringList &arguments)
{
    const QCommandLineOption before(QStringLiteral("before"), QStringLiteral("Remove those deleted before this day (YYYY-MM-DD, "
                                                                             "this PC's local time)."),
                                    QStringLiteral("DATE"));
    CommandParser parser(QStringLiteral("archive purge"), QStringLiteral("--before DATE [options]"),
                         QStringLiteral("Removes for good the downloads marked deleted before DATE, and the files no other "
                                        "download has. On PostgreSQL only the role that owns the archive's tables may."),
                         {before});
    if (!parser.parse(arguments))
        return parser.exitCode();
    // An empty --before and an unreadable date get different refusals; only a valid YYYY-MM-DD day
    // goes on.
    const QDate day = QDate::fromString(parser.value(before), Qt::ISODate);
    if (!day.isValid()) {
        parser.refuse(parser.value(before).isEmpty() ? QStringLiteral("which day? Give --before DATE (YYYY-MM-DD)")
                                                     : QStringLiteral("'%1' is not a day (YYYY-MM-DD)").arg(parser.value(before)));
        return parser.exitCode();
    }
    return withArchive([&](Archive &archive) {
        int purged = 0;
        try {
            // The cut is the start of the day in local time, turned to UTC: at +02:00, the local
            // midnight given is 22:00 UTC on the day before.
            purged = archive.purge(day.startOfDay().toUTC());
        } catch (const text::Failure &failure) {
            printError(printable(failure.message()));
            return int(ArchiveNotRead);
        }
        printOut(QStringLiteral("%1 deleted downloads removed for good\n").arg(purged));
        return int(Done);
    });
}

// Grants a PostgreSQL role access to the team's archive. When the role does not exist, it prints a
// psql command that creates it, quoted for a shell.
int archiveGrant(const QStringList &arguments)
{
    const QCommandLineOption readOnly(QStringLiteral("read-only"), QStringLiteral("Reading only: no storing, no deleting."));
    CommandParser parser(QStringLiteral("archive grant"), QStringLiteral("ROLE [options]"),
                         QStringLiteral("Gives a PostgreSQL role what a PC needs to read and store downloads and mark them "
                                        "deleted in the team's archive (never to erase one), or with --read-only to read "
                                        "them, in place of what it had. Run it as the role that owns the archive's tables; "
                                        "the role given must exist on the server."),
                         {readOnly});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    // Only the first positional word is read as the role's name; an empty one is refused before
    // the archive is opened.
    const QString role = parser.positionalArguments().value(0);
    if (role.isEmpty()) {
        parser.refuse(QStringLiteral("which role? Give its name"));
        return parser.exitCode();
    }
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    // The database is named for the success message; an empty setting reads as the default
    // database.
    const QString database = settings.database.isEmpty() ? QStringLiteral("the default database")
                                                         : QStringLiteral("the database \"%1\"").arg(settings.database);
    return withArchive([&](Archive &archive) {
        try {
            archive.grant(role, parser.isSet(readOnly) ? Archive::Access::ReadOnly : Archive::Access::StoreAndMarkDeleted);
        } catch (const archive::NoSuchRole &failure) {
            // NoSuchRole is caught before the general Failure, so a missing role gets the psql
            // command instead of the bare message.
            QStringList psql{QStringLiteral("psql")};
            if (!settings.host.isEmpty())
                psql << QStringLiteral("-h") << shellWord(settings.host);
            if (settings.port > 0)
                psql << QStringLiteral("-p") << QString::number(settings.port);
            if (!settings.user.isEmpty())
                psql << QStringLiteral("-U") << shellWord(settings.user);
            if (!settings.database.isEmpty())
                psql << QStringLiteral("-d") << shellWord(settings.database);
            // The role's name is quoted as an SQL identifier, and the whole -c text is then quoted
            // for the shell. -h, -p, -U and -d appear only for settings that are set, with a port
            // only when above 0.
            psql << QStringLiteral("-c") << shellWord(QStringLiteral("CREATE ROLE %1 LOGIN").arg(archive::sql::identifier(role)));
            printError(printable(QStringLiteral("%1; create the role first, as the owner of the archive or another role that may "
                                                "create roles, for example: %2; then run again: lmrk-cli archive grant %3")
                                     .arg(failure.message(), psql.join(QLatin1Char(' ')), shellWord(role))));
            return int(ArchiveNotRead);
        } catch (const text::Failure &failure) {
            // The archive was read; only the grant was refused.
            printError(printable(failure.message()));
            return int(ArchiveNotRead);
        }
        // may fills %4, which stands before %2 in the text; arg with several values fills each by
        // its number, so the order of the arguments need not follow the text.
        const QString may = parser.isSet(readOnly) ? QStringLiteral("only read downloads")
                                                   : QStringLiteral("read and store downloads and mark them deleted (but not erase "
                                                                    "them or change the tables)");
        printOut(printable(QStringLiteral("The role \"%1\" may now %4 in %2 on the PostgreSQL server %3; a PC connects as it with "
                                          "User=%1 in the group Archive of its settings")
                               .arg(role, database, settings.server(), may))
                 + QLatin1Char('\n'));
        return int(Done);
    });
}

// Reads every download and reports problems without changing anything; any problem ends in
// ArchiveNotRead. It always checks the settings' archive.
int archiveCheck(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive check"), QStringLiteral("[options]"),
                         QStringLiteral("Checks the whole archive: every page of an SQLite file, and on either database "
                                        "every download, deleted ones too, rebuilt from what was received and held against "
                                        "every stored value a reader uses, its raw lines against their SHA-256 and its row "
                                        "against its digest. Names each download with the first value that differs and "
                                        "exits 5. Changes nothing."),
                         {});
    if (!parser.parse(arguments))
        return parser.exitCode();
    return withArchive([&](Archive &archive) {
        // Each problem goes to standard output, one per line and through printable. The count goes
        // to standard error, in singular for one fault and plural otherwise.
        const QStringList problems = archive.check();
        if (problems.isEmpty()) {
            printOut(QStringLiteral("%1: no faults found\n").arg(archive.where()));
            return int(Done);
        }
        for (const QString &problem : problems)
            printOut(printable(problem) + QLatin1Char('\n'));
        printError(QStringLiteral("archive: %1 has %2 %3")
                       .arg(archive.where())
                       .arg(problems.size())
                       .arg(problems.size() == 1 ? QStringLiteral("fault") : QStringLiteral("faults")));
        return int(ArchiveNotRead);
    });
}

} // namespace lmrk::cli
