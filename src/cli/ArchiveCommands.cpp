#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "OutputFiles.h"
#include "StopSignals.h"
#include "TerminalHost.h"
#include "StatisticsOutput.h"
#include "TerminalOutput.h"
#include "analysis/LimitSettings.h"
#include "archive/Archive.h"
#include "archive/ArchiveQueries.h"
#include "archive/PendingDownloads.h"
#include "archive/Sql.h"
#include "reports/DownloadExport.h"
#include "session/AutoExport.h"
#include "settings/Settings.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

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

QString localTime(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

QString listingName(const DownloadRecord &record)
{
    return record.kind == DownloadRecord::Kind::Debug ? QStringLiteral("Debug") : QStringLiteral("Datalog");
}

// The ID column of a download not stored yet.
const QString kPendingId = QStringLiteral("pending");

const QString kSwitchedOff = QStringLiteral("archive: the archive is switched off (Enabled=false in the group Archive of the settings)");

const QCommandLineOption kJson(QStringLiteral("json"), QStringLiteral("Print JSON for scripts instead of the table."));

QJsonValue jsonTime(const QDateTime &utc)
{
    return utc.isValid() ? QJsonValue(utc.toUTC().toString(Qt::ISODate)) : QJsonValue();
}

// One download as `archive list --json` gives it; `archive show --json` adds to it.
QJsonObject downloadJson(const DownloadSummary &d)
{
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
    printError(QStringLiteral("the archive cannot be read: %1; check the archive settings in LMRK, or its server").arg(failure));
    return ArchiveNotRead;
}

// The archive the settings name, for one step on the archive worker; a Failure (the
// archive cannot be opened or read) ends the command with its message, a stop signal
// with its exit status.
int withArchive(const std::function<int(Archive &)> &step)
{
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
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
    return status.value_or(stop.exitCode());
}

// The download ID, the one word the command takes; nullopt after a usage error.
std::optional<qint64> downloadId(CommandParser &parser)
{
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

} // namespace

int archiveList(const QStringList &arguments)
{
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Only the downloads of this instrument."),
                                    QStringLiteral("SERIAL"));
    CommandParser parser(QStringLiteral("archive list"), QStringLiteral("[options]"),
                         QStringLiteral("Lists the downloads in the archive, newest first; those not stored yet (waiting, "
                                        "or being downloaded now) come first, with the ID pending. With --json the stored "
                                        "ones come first and those not stored yet follow, named by their journal."),
                         {serial, kJson});
    if (!parser.parse(arguments))
        return parser.exitCode();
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
    const std::optional<archive::Listing> read = awaitArchive<archive::Listing>(
        stop, QStringLiteral("%1 is left as it was").arg(settings.where()),
        [&settings, &filter](const archive::sql::StopCheck &) { return archive::readListing(settings, filter); });
    if (!read)
        return stop.exitCode();
    const archive::Listing &listing = *read;
    for (const QString &failure : listing.unread)
        printError(QStringLiteral("archive: ") + failure);
    for (const archive::UnreadableJournal &journal : listing.setAside)
        printError(QStringLiteral("archive: kept aside, not stored: %1 (%2)").arg(journal.path, journal.reason));
    const int status = listing.archiveFailure.isEmpty() ? int(Done) : archiveNotRead(listing.archiveFailure);
    if (status != Done && listing.pending.isEmpty())
        return status;
    if (parser.isSet(kJson)) {
        // Stored downloads first, so that the first object of a list that has any has an id.
        QJsonArray array;
        for (const DownloadSummary &d : listing.downloads) {
            QJsonObject object = downloadJson(d);
            object.insert(QStringLiteral("pending"), false);
            object.insert(QStringLiteral("state"), QStringLiteral("stored"));
            array << object;
        }
        for (const auto &[journal, d] : listing.pending) {
            QJsonObject object = downloadJson(d);
            object.remove(QStringLiteral("id"));
            object.insert(QStringLiteral("journal"), QFileInfo(journal).fileName());
            object.insert(QStringLiteral("newFiles"), QJsonValue());
            object.insert(QStringLiteral("pending"), true);
            object.insert(QStringLiteral("state"), d.beingDownloaded ? QStringLiteral("downloading") : QStringLiteral("waiting"));
            if (d.beingDownloaded) {
                // It has not ended: how it ends is not known yet.
                object.insert(QStringLiteral("ended"), QJsonValue());
                object.insert(QStringLiteral("outcome"), QJsonValue());
            }
            array << object;
        }
        printJson(QJsonDocument(array));
        return status;
    }
    QList<QStringList> rows{{QStringLiteral("ID"), QStringLiteral("STARTED"), QStringLiteral("INSTRUMENT"),
                             QStringLiteral("LISTING"), QStringLiteral("FILES"), QStringLiteral("NEW"),
                             QStringLiteral("ENTRIES"), QStringLiteral("OUTCOME")}};
    const auto row = [](const QString &id, const DownloadSummary &d, const QString &newFiles) {
        return QStringList{id, localTime(d.record.startedUtc), printable(d.record.serial), listingName(d.record), number(d.files),
                           newFiles, number(d.entries), printable(archive::listedOutcome(d))};
    };
    for (const auto &[journal, d] : listing.pending)
        rows << row(kPendingId, d, QStringLiteral("-"));
    for (const DownloadSummary &d : listing.downloads)
        rows << row(number(d.id), d, number(d.newFiles));
    printOut(alignedTable(rows));
    return status;
}

int archiveShow(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive show"), QStringLiteral("ID [options]"),
                         QStringLiteral("Shows one download of the archive: where and when it ran, how it ended, and its "
                                        "files."),
                         {kJson});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    return withArchive([&](Archive &archive) {
        const std::optional<DownloadSummary> d = archive.download(*id);
        if (!d)
            return noSuchDownload(*id);
        const DownloadRecord &r = d->record;
        const QList<archive::ArchivedFile> archivedFiles = archive.files(*id);
        if (parser.isSet(kJson)) {
            QJsonObject object = downloadJson(*d);
            object.insert(QStringLiteral("announced"), r.announced);
            object.insert(QStringLiteral("lines"), r.rawLines.size());
            QJsonArray files;
            for (const archive::ArchivedFile &f : archivedFiles)
                files << QJsonObject{{QStringLiteral("slot"), f.slot},
                                     {QStringLiteral("fileNr"), f.fileNr},
                                     {QStringLiteral("loggedOn"), f.loggedOn},
                                     {QStringLiteral("entries"), f.entries},
                                     {QStringLiteral("new"), f.isNew}};
            object.insert(QStringLiteral("fileList"), files);
            printJson(QJsonDocument(object));
            return int(Done);
        }
        QString out = printable(archive::downloadTitle(*d)) + QLatin1Char('\n');
        out += alignedTable({{QStringLiteral("Port:"), r.port},
                             {QStringLiteral("Started:"), localTime(r.startedUtc)},
                             {QStringLiteral("Ended:"), localTime(r.endedUtc)},
                             {QStringLiteral("Listing:"), QStringLiteral("%1, %2 announced").arg(listingName(r), number(r.announced))},
                             {QStringLiteral("Outcome:"), printable(exchanges::outcomeText(r.ended))},
                             {QStringLiteral("Lines:"), QStringLiteral("%1 received").arg(r.rawLines.size())},
                             {QStringLiteral("Files:"), QStringLiteral("%1 (%2 new), %3 entries")
                                                            .arg(number(d->files), number(d->newFiles), number(d->entries))}});
        QList<QStringList> files{{QStringLiteral("SLOT"), QStringLiteral("FILE NR"), QStringLiteral("LOGGED ON"),
                                  QStringLiteral("ENTRIES"), QStringLiteral("NEW")}};
        for (const archive::ArchivedFile &f : archivedFiles)
            files << QStringList{number(f.slot), number(f.fileNr), printable(f.loggedOn), number(f.entries),
                                 f.isNew ? QStringLiteral("yes") : QStringLiteral("no")};
        if (files.size() > 1)
            out += QLatin1Char('\n') + alignedTable(files);
        printOut(out);
        return int(Done);
    });
}

int archiveExport(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive export"), QStringLiteral("ID [options]"),
                         QStringLiteral("Writes one download of the archive to the files asked for, as download writes "
                                        "them."),
                         OutputFiles::options());
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    store::LogStore store;
    QString debugReport;
    QString serial;
    const OutputFiles outputs(parser, store, debugReport, serial);
    if (outputs.isEmpty()) {
        parser.refuse(QStringLiteral("nothing to write: give --report, --save, --csv or --csv-semicolon"));
        return parser.exitCode();
    }
    if (outputs.toStandardOutput() > 1) {
        parser.refuse(QStringLiteral("only one output can go to standard output: give '-' once"));
        return parser.exitCode();
    }
    try {
        outputs.check();
    } catch (const text::Failure &failure) {
        printError(failure.message());
        return OutputNotWritten;
    }
    const int status = withArchive([&](Archive &archive) {
        if (!archive.download(*id))
            return noSuchDownload(*id);
        const DownloadRecord record = archive.load(*id, store).record;
        serial = record.serial;
        debugReport = reports::storedDebugReport(record, store);
        return int(Done);
    });
    if (status != Done)
        return status;
    const OutputFiles::Written written = outputs.write();
    for (const QString &failure : written.failures)
        printError(failure);
    if (!written.failures.isEmpty())
        return OutputNotWritten;
    return written.standardOutputClosed ? OutputClosed : Done;
}

int archiveStats(const QStringList &arguments)
{
    const QCommandLineOption fileOption(QStringLiteral("file"), QStringLiteral("Only the file in place N of the download (1 for its first)."),
                                        QStringLiteral("N"));
    CommandParser parser(QStringLiteral("archive stats"), QStringLiteral("ID [options]"),
                         QStringLiteral("Shows the statistics of each file of one download of the archive: entries, "
                                        "unreadable readings, first and last stamp, duration, minimum and maximum with "
                                        "their stamps, mean, sample standard deviation, and against the instrument's "
                                        "limits (set in LMRK) the readings below and above, the time outside and the "
                                        "longest excursion."),
                         {fileOption, kJson});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    std::optional<qint64> onlyFile;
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
    });
    if (status != Done)
        return status;
    if (onlyFile && *onlyFile > store.FilesDownloaded) {
        printError(QStringLiteral("download %1 has %2 files: there is no file %3").arg(*id).arg(store.FilesDownloaded).arg(*onlyFile));
        return ArchiveNotRead;
    }
    QList<analysis::FileStatistics> files = analysis::downloadStatistics(store, analysis::limitsFor(settings::UserSettings(), serial));
    if (onlyFile)
        files = {files.at(*onlyFile - 1)};
    if (parser.isSet(kJson)) {
        printJson(QJsonDocument(QJsonObject{{QStringLiteral("serial"), serial.isEmpty() ? QJsonValue() : QJsonValue(serial)},
                                            {QStringLiteral("files"), statisticsJson(files)}}));
        return int(Done);
    }
    printOut(QStringLiteral("Instrument %1\n\n").arg(serial.isEmpty() ? QStringLiteral("not known") : printable(serial))
             + (files.isEmpty() ? QStringLiteral("No files.\n") : statisticsText(files)));
    return int(Done);
}

int archiveSync(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive sync"), QStringLiteral("[options]"),
                         QStringLiteral("Stores the downloads that wait in their journals (made while the archive could "
                                        "not be reached, or left by a program that stopped) in the archive, oldest first, "
                                        "each once. A journal that cannot be read back is kept aside, never deleted. A "
                                        "download another program is still downloading is left to it, which stores it when "
                                        "it ends. Exits 0 when none is left waiting and none is kept aside. Also writes the "
                                        "automatic exports that wait for their folder."),
                         {});
    if (!parser.parse(arguments))
        return parser.exitCode();
    {
        const TerminalOutput errors(STDERR_FILENO);
        // What became of the exports is shown unless quiet, as a download's summary is.
        TerminalHost host(errors, parser.verbosity() < 0 ? -1 : 1);
        session::writeWaitingExports(host);
        host.flush();
    }
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    if (!settings.enabled) {
        printError(kSwitchedOff);
        return ArchiveNotRead;
    }
    StopSignals stop;
    const std::optional<archive::SyncResult> stored = awaitArchive<archive::SyncResult>(
        stop, QStringLiteral("the downloads not yet stored wait in their journals; run 'lmrk-cli archive sync' again"),
        [&settings](const archive::sql::StopCheck &stopped) { return archive::storePending(settings, stopped); });
    if (!stored)
        return stop.exitCode();
    const archive::SyncResult &result = *stored;
    const QList<archive::UnreadableJournal> aside = archive::unreadableJournals();
    QString counts = QStringLiteral("%1 stored, %2 waiting").arg(result.stored).arg(result.left);
    if (result.elsewhere > 0)
        counts += QStringLiteral(", %1 being stored elsewhere").arg(result.elsewhere);
    if (result.downloading > 0)
        counts += QStringLiteral(", %1 being downloaded by another program").arg(result.downloading);
    if (!aside.isEmpty())
        counts += QStringLiteral(", %1 kept aside").arg(aside.size());
    printOut(counts + QLatin1Char('\n'));
    for (const archive::UnreadableJournal &journal : aside)
        printError(QStringLiteral("archive: kept aside, not stored: %1 (%2)").arg(journal.path, journal.reason));
    if (!result.failure.isEmpty())
        printError(QStringLiteral("archive: ") + result.failure);
    else if (!aside.isEmpty())
        printError(QStringLiteral("archive: %1 journals cannot be read back; they are kept in %2 for a person to look at")
                       .arg(aside.size())
                       .arg(archive::unreadableFolder()));
    return result.left == 0 && aside.isEmpty() ? int(Done) : int(ArchiveNotRead);
}

int archiveGrant(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive grant"), QStringLiteral("ROLE [options]"),
                         QStringLiteral("Gives a PostgreSQL role what a PC needs to read, store and delete downloads in the "
                                        "team's archive. Run it as the role that owns the archive's tables; the role "
                                        "given must exist on the server."),
                         {});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const QString role = parser.positionalArguments().value(0);
    if (role.isEmpty()) {
        parser.refuse(QStringLiteral("which role? Give its name"));
        return parser.exitCode();
    }
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    const QString database = settings.database.isEmpty() ? QStringLiteral("the default database")
                                                         : QStringLiteral("the database \"%1\"").arg(settings.database);
    return withArchive([&](Archive &archive) {
        try {
            archive.grant(role);
        } catch (const archive::NoSuchRole &failure) {
            QStringList psql{QStringLiteral("psql")};
            if (!settings.host.isEmpty())
                psql << QStringLiteral("-h") << shellWord(settings.host);
            if (settings.port > 0)
                psql << QStringLiteral("-p") << QString::number(settings.port);
            if (!settings.user.isEmpty())
                psql << QStringLiteral("-U") << shellWord(settings.user);
            if (!settings.database.isEmpty())
                psql << QStringLiteral("-d") << shellWord(settings.database);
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
        printOut(printable(QStringLiteral("The role \"%1\" may now read, store and delete downloads (but not change the tables) "
                                          "in %2 on the PostgreSQL server %3; a PC connects as it with User=%1 in the group "
                                          "Archive of its settings")
                               .arg(role, database, settings.server()))
                 + QLatin1Char('\n'));
        return int(Done);
    });
}

int archiveCheck(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive check"), QStringLiteral("[options]"),
                         QStringLiteral("Checks the whole archive: every page of an SQLite file, and on either database "
                                        "every stored row against the counts its download keeps. Changes nothing."),
                         {});
    if (!parser.parse(arguments))
        return parser.exitCode();
    return withArchive([&](Archive &archive) {
        const QStringList problems = archive.check();
        if (problems.isEmpty()) {
            printOut(QStringLiteral("%1: no faults found\n").arg(archive.where()));
            return int(Done);
        }
        for (const QString &problem : problems)
            printOut(printable(problem) + QLatin1Char('\n'));
        printError(QStringLiteral("archive: %1 has %2 faults").arg(archive.where()).arg(problems.size()));
        return int(ArchiveNotRead);
    });
}

} // namespace lmrk::cli
