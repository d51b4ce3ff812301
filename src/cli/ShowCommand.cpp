/*
 * Implements `archive show`, which prints one download: its record fields, its provenance and its
 * list of files, as text or as JSON. The download is read through withArchive from the source that
 * sourceOf picks from the parser. With a PostgreSQL archive and --local, the forwarded map also
 * tells whether the download has reached the team archive.
 */
#include "ArchiveCommandParts.h"
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"

#include <QJsonArray>

namespace lmrk::cli {

using archive::Archive;
using archive::DownloadSummary;
using exchanges::DownloadRecord;

int archiveShow(const QStringList &arguments)
{
    const QCommandLineOption json = jsonOption();
    const QCommandLineOption ownArchive = localOption();
    CommandParser parser(QStringLiteral("archive show"), QStringLiteral("ID [options]"),
                         QStringLiteral("Shows one download of the archive: where and when it ran, how it ended, and its "
                                        "files."),
                         {json, ownArchive});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    // The team state applies only when the configured archive is PostgreSQL.
    const bool team = archive::ArchiveSettings::fromUserSettings().isPostgres();
    return withArchive([&](Archive &archive) {
        const std::optional<DownloadSummary> d = archive.download(*id);
        if (!d)
            return noSuchDownload(*id);
        // Downloads marked deleted are not shown in detail; deletedDownload's code is returned
        // instead.
        if (d->deletedUtc.isValid())
            return deletedDownload(*d);
        const DownloadRecord &r = d->record;
        const QList<archive::ArchivedFile> archivedFiles = archive.files(*id);
        // This PC's own copy says whether the team archive has it.
        std::optional<qint64> teamId;
        // teamId stays empty unless the archive is PostgreSQL and --local is given. A value of 0
        // means the download has not been forwarded yet.
        if (team && parser.isSet(ownArchive))
            teamId = archive.forwarded().value(*id);
        if (parser.isSet(json)) {
            QJsonObject object = summaryJson(*d);
            object.insert(QStringLiteral("announced"), r.announced);
            object.insert(QStringLiteral("lines"), r.rawLines.size());
            const exchanges::Provenance &made = r.provenance;
            object.insert(QStringLiteral("host"), made.host);
            object.insert(QStringLiteral("user"), made.user);
            object.insert(QStringLiteral("role"), d->role);
            object.insert(QStringLiteral("program"), made.program);
            object.insert(QStringLiteral("timeZone"), made.timeZone);
            // utcOffsetSeconds is optional in the provenance and is written as null when absent.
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
            // With --local, addTeamState is called even when teamId is empty, as it is when the
            // archive is not PostgreSQL.
            if (parser.isSet(ownArchive))
                addTeamState(object, teamId);
            printJson(QJsonDocument(object));
            return int(Done);
        }
        QString out = printable(archive::downloadTitle(*d)) + QLatin1Char('\n');
        QList<QStringList> fields{{QStringLiteral("Port:"), r.port},
                             {QStringLiteral("Started:"), localTime(r.startedUtc)},
                             {QStringLiteral("Ended:"), localTime(r.endedUtc)},
                             {QStringLiteral("Listing:"), QStringLiteral("%1, %2 announced").arg(listingName(r), QString::number(r.announced))},
                             {QStringLiteral("Outcome:"), printable(exchanges::outcomeText(r.ended))},
                             {QStringLiteral("Lines:"), QStringLiteral("%1 received").arg(r.rawLines.size())},
                             {QStringLiteral("Files:"), QStringLiteral("%1 (%2 new), %3 entries")
                                                            .arg(QString::number(d->files), QString::number(d->newFiles), QString::number(d->entries))}};
        // The team line appears only when a team state was read: 0 shows as not yet forwarded, any
        // other value as the team's download ID.
        if (teamId)
            fields << QStringList{QStringLiteral("Team archive:"), *teamId != 0 ? QStringLiteral("download %1").arg(*teamId)
                                                                                : QStringLiteral("not yet (waiting on this PC)")};
        out += alignedTable(fields);
        QList<QStringList> made;
        // Each provenance field forms a second aligned table of "name:" and value pairs, separated
        // from the first by a blank line.
        for (const auto &[name, value] : archive::provenanceFields(*d))
            made << QStringList{name + QLatin1Char(':'), printable(value)};
        out += QLatin1Char('\n') + alignedTable(made);
        QList<QStringList> files{{QStringLiteral("SLOT"), QStringLiteral("FILE NR"), QStringLiteral("LOGGED ON"),
                                  QStringLiteral("ENTRIES"), QStringLiteral("NEW")}};
        for (const archive::ArchivedFile &f : archivedFiles)
            files << QStringList{QString::number(f.slot), QString::number(f.fileNr), printable(f.loggedOn), QString::number(f.entries),
                                 f.isNew ? QStringLiteral("yes") : QStringLiteral("no")};
        // The files table is added only when at least one file follows the heading row.
        if (files.size() > 1)
            out += QLatin1Char('\n') + alignedTable(files);
        printOut(out);
        return int(Done);
    }, sourceOf(parser));
}

} // namespace lmrk::cli
