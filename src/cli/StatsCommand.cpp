/*
 * Implements `archive stats`. It parses a download id and an optional --file place, then loads the
 * download into a LogStore through withReadableDownload, from the source chosen by the options. It
 * checks the place against the files downloaded, then waits for the team's limits, which a stop
 * can end. The figures are computed with the limits of the instrument's serial and printed as JSON
 * or as text blocks.
 */
#include "ArchiveCommandParts.h"
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "StatisticsOutput.h"
#include "StopSignals.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"
#include "store/LogStore.h"

#include <QJsonArray>
#include <QJsonObject>

namespace lmrk::cli {

using archive::Archive;

int archiveStats(const QStringList &arguments)
{
    const QCommandLineOption json = jsonOption();
    const QCommandLineOption fileOption(QStringLiteral("file"), QStringLiteral("Only the file in place N of the download (1 for its first)."),
                                        QStringLiteral("N"));
    CommandParser parser(QStringLiteral("archive stats"), QStringLiteral("ID [options]"),
                         QStringLiteral("Shows the statistics of each file of one download of the archive: entries, "
                                        "unreadable readings, first and last stamp, duration, minimum and maximum with "
                                        "their stamps, mean, sample standard deviation, and against the instrument's "
                                        "limits (the team's, as 'lmrk-cli archive limits' shows them) the readings below and above, the time outside and the "
                                        "longest excursion. When the team archive cannot be reached, this PC's own archive "
                                        "stands in for it, for the downloads that came from this PC."),
                         {fileOption, json, localOption()});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    std::optional<qint64> onlyFile;
    if (parser.isSet(fileOption)) {
        bool isNumber = false;
        // toLongLong must succeed and give at least 1: "3" passes, while "0", "-2" and "x" are
        // refused with a usage error.
        onlyFile = parser.value(fileOption).toLongLong(&isNumber);
        if (!isNumber || *onlyFile < 1) {
            parser.refuse(QStringLiteral("--file: '%1' is not a file's place (1 for the first)").arg(parser.value(fileOption)));
            return parser.exitCode();
        }
    }
    store::LogStore store;
    QString serial;
    // The lambda loads into store and serial, both declared above, so they outlive the call. It
    // looks up `here`, the id it is handed, but names the asked id when the download is missing.
    const int status = withReadableDownload(*id, [&](Archive &archive, qint64 here) {
        if (!archive.download(here))
            return noSuchDownload(*id);
        serial = archive.load(here, store).record.serial;
        return int(Done);
    }, sourceOf(parser));
    if (status != Done)
        return status;
    // Checked only after the load, when FilesDownloaded is known. A download of 3 files with
    // --file 5 is refused with ArchiveNotRead.
    if (onlyFile && *onlyFile > store.FilesDownloaded) {
        printError(QStringLiteral("download %1 has %2 files: there is no file %3").arg(*id).arg(store.FilesDownloaded).arg(*onlyFile));
        return ArchiveNotRead;
    }
    StopSignals stop;
    // The limits are awaited after the download is read. A stop during the wait exits with 128
    // plus the signal number.
    const std::optional<archive::LimitsRead> limits = awaitLimits(stop);
    if (!limits)
        return stop.exitCode();
    // The limits are picked by the instrument's serial, which is empty when none was stored.
    QList<analysis::FileStatistics> files = analysis::downloadStatistics(store, limits->limitsFor(serial));
    if (onlyFile)
        files = {files.at(*onlyFile - 1)};
    if (parser.isSet(json)) {
        // An empty serial is written as null.
        printJson(QJsonDocument(QJsonObject{{QStringLiteral("serial"), serial.isEmpty() ? QJsonValue() : QJsonValue(serial)},
                                            {QStringLiteral("files"), statisticsJson(files)}}));
        return int(Done);
    }
    printOut(QStringLiteral("Instrument %1\n\n").arg(serial.isEmpty() ? QStringLiteral("not known") : printable(serial))
             + (files.isEmpty() ? QStringLiteral("No files.\n") : statisticsText(files)));
    return int(Done);
}

} // namespace lmrk::cli
