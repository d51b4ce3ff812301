/*
 * Implements `archive delete`: reads one download ID and a reason, then marks that download
 * deleted through markDownload. When standard input is a terminal, it first opens the archive to
 * fetch the download's title, refuses a missing or already deleted download, and asks y/N before
 * anything changes. Input that is not a terminal skips the lookup and the question. The reason is
 * taken only after the confirmation, so a refused question never reaches it.
 */
#include "ArchiveCommandParts.h"
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "StopSignals.h"
#include "TerminalOutput.h"
#include "TerminalQuestion.h"
#include "archive/Archive.h"

#include <unistd.h>

namespace lmrk::cli {

using archive::Archive;
using archive::DownloadSummary;

namespace {

// Asks `question` on the terminal; true for an answer that starts with y, false at the
// input's end; nullopt when a stop signal came first.
std::optional<bool> confirmOnTerminal(const QString &question, StopSignals &stop)
{
    const std::optional<QString> answer = askOnTerminal(question + QStringLiteral(" [y/N] "), stop, QStringLiteral("nothing was deleted"));
    if (!answer)
        return std::nullopt;
    // Only an answer beginning with y or Y confirms: "yes" and "Y" do, while an empty line (the N
    // default) and "no" do not.
    return answer->toLower().startsWith(QLatin1Char('y'));
}

} // namespace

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
    // isatty gives 1 only for a terminal; piped or redirected input goes straight to the mark.
    if (::isatty(STDIN_FILENO) == 1) {
        QString title;
        // The archive is read here only to name the download in the question and to stop before
        // asking about one that is missing or already deleted; those status codes are returned
        // unchanged.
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
        const std::optional<bool> yes = confirmOnTerminal(printable(QStringLiteral("Delete %1?").arg(title)), stop);
        if (!yes)
            return stop.exitCode();
        // A refusal exits with ArchiveNotRead rather than Done, so a script can tell that nothing
        // changed.
        if (!*yes) {
            printError(QStringLiteral("nothing was deleted"));
            return ArchiveNotRead;
        }
    }
    int exitCode = Done;
    const std::optional<QString> why = reasonFor(parser, reason, QStringLiteral("nothing was deleted"), exitCode);
    if (!why)
        return exitCode;
    // The second lambda uses a fresh read of the download to choose its message: a deleted
    // download gets deletedDownload, an absent one gets noSuchDownload.
    return markDownload(
        *id, [&why](Archive &archive, qint64 id) { return archive.markDeleted(id, *why); },
        [](Archive &archive, qint64 id) {
            const std::optional<DownloadSummary> d = archive.download(id);
            return d ? deletedDownload(*d) : noSuchDownload(id);
        },
        QStringLiteral("Download %1 is marked deleted; 'lmrk-cli archive restore %1' brings it back\n").arg(*id));
}

} // namespace lmrk::cli
