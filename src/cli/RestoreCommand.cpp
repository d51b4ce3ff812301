/*
 * Implements `archive restore`, which removes the deleted mark from one download and records the
 * reason. The ID and the --reason text are checked first, and the command returns early if either
 * is refused. markDownload then runs the restore, and the second lambda tells apart an ID that
 * does not exist from a download that was never marked deleted.
 */
#include "ArchiveCommandParts.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "archive/Archive.h"

namespace lmrk::cli {

using archive::Archive;

int archiveRestore(const QStringList &arguments)
{
    const QCommandLineOption reason = reasonOption(QStringLiteral("it is restored"));
    CommandParser parser(QStringLiteral("archive restore"), QStringLiteral("ID --reason TEXT [options]"),
                         QStringLiteral("Brings back a download marked deleted, as 'lmrk-cli archive list --deleted' shows "
                                        "them; the delete stays in the audit trail beside the restore."),
                         {reason});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    // An ID that cannot be read has already been refused by downloadId, so the parser holds the
    // exit code.
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    int exitCode = Done;
    // When no reason is obtained, reasonFor sets exitCode, which is why that variable is passed in
    // and then returned.
    const std::optional<QString> why = reasonFor(parser, reason, QStringLiteral("nothing was restored"), exitCode);
    if (!why)
        return exitCode;
    return markDownload(
        *id, [&why](Archive &archive, qint64 id) { return archive.restore(id, *why); },
        [](Archive &archive, qint64 id) {
            // An unknown ID gets noSuchDownload's code; a download that exists but is not deleted
            // gets ArchiveNotRead with its own message.
            if (!archive.download(id))
                return noSuchDownload(id);
            printError(QStringLiteral("download %1 is not deleted; there is nothing to restore").arg(id));
            return int(ArchiveNotRead);
        },
        QStringLiteral("Download %1 is back in the archive's lists\n").arg(*id));
}

} // namespace lmrk::cli
