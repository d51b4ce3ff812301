/*
 * Implements `archive export`: loads one download from the archive into a LogStore and writes the
 * requested output files from it. OutputFiles is built on the store, the debug report and the
 * serial before they are filled. The archive load must therefore come before writeEach.
 */
#include "ArchiveCommandParts.h"
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "OutputFiles.h"
#include "archive/Archive.h"
#include "reports/DownloadExport.h"
#include "store/LogStore.h"

namespace lmrk::cli {

using archive::Archive;
using archive::DownloadSummary;
using exchanges::DownloadRecord;

int archiveExport(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive export"), QStringLiteral("ID [options]"),
                         QStringLiteral("Writes one download of the archive to the files asked for, as download writes "
                                        "them."),
                         OutputFiles::options() << localOption());
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    store::LogStore store;
    QString debugReport;
    QString serial;
    const OutputFiles outputs(parser, store, debugReport, serial);
    // At least one output is required; with none, the archive is never opened.
    if (outputs.isEmpty()) {
        parser.refuse(QStringLiteral("nothing to write: give --report, --save, --csv or --csv-semicolon"));
        return parser.exitCode();
    }
    if (outputs.toStandardOutput() > 1) {
        parser.refuse(QStringLiteral("only one output can go to standard output: give '-' once"));
        return parser.exitCode();
    }
    // A non-Done result from tryEach ends the command before the archive is opened.
    if (const int tried = outputs.tryEach(); tried != Done)
        return tried;
    const int status = withArchive([&](Archive &archive) {
        const std::optional<DownloadSummary> d = archive.download(*id);
        if (!d)
            return noSuchDownload(*id);
        if (d->deletedUtc.isValid())
            return deletedDownload(*d);
        // This load fills the store, serial and debugReport that outputs was built on.
        const DownloadRecord record = archive.load(*id, store).record;
        serial = record.serial;
        debugReport = reports::storedDebugReport(record, store);
        return int(Done);
    }, sourceOf(parser));
    // Files are written only after a successful read, so a missing or deleted download writes
    // nothing.
    return status != Done ? status : outputs.writeEach();
}

} // namespace lmrk::cli
