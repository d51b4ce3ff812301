/*
 * Implements `archive sync`. It first writes the automatic exports that wait, then stores the
 * pending journals in the archive through awaitArchive, which a stop can end. It then exports the
 * downloads recovered from a stopped program's journals. A line of counts goes to standard output
 * and details to standard error. The exit code is chosen in order: a refusal, then what is left
 * waiting or kept aside, then exports that need attention.
 */
#include "ArchiveCommandParts.h"
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "ExportOutcome.h"
#include "StopSignals.h"
#include "TerminalHost.h"
#include "TerminalOutput.h"
#include "archive/PendingDownloads.h"
#include "session/AutoExport.h"
#include "session/RunToEnd.h"

#include <unistd.h>

namespace lmrk::cli {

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
    // The waiting exports are written before the archive settings are read, so they are written
    // even when the archive is switched off.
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
    if (!settings.enabled)
        return archiveSwitchedOff();
    StopSignals stop;
    const std::optional<archive::SyncResult> stored = awaitArchive<archive::SyncResult>(
        stop, QStringLiteral("the downloads not yet stored wait in their journals; run 'lmrk-cli archive sync' again"),
        [&settings](const archive::sql::StopCheck &stopped) { return archive::storePending(settings, stopped); });
    if (!stored)
        return stop.exitCode();
    const archive::SyncResult &result = *stored;
    exported.add(session::runToEnd(session::exportRecovered(result.recovered, host)));
    host.flush();
    // Listed after storing, so journals that this run set aside are counted too.
    const QList<archive::UnreadableJournal> aside = archive::unreadableJournals();
    // For example, "3 stored, 1 waiting, 2 kept aside, 1 exports waiting". Each extra part appears
    // only when its count is not zero.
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
    // A failure message takes the place of the note about the unreadable folder; the journals kept
    // aside are still listed above.
    if (!result.failure.isEmpty())
        printError(QStringLiteral("archive: ") + result.failure);
    else if (!aside.isEmpty())
        printError(QStringLiteral("archive: %1 journals cannot be read back; they are kept in %2 for a person to look at")
                       .arg(aside.size())
                       .arg(archive::unreadableFolder()));
    // A refusal is no fault of the archive: the role needs a right, and this PC keeps what waits.
    if (result.refused)
        return int(OutputNotWritten);
    // Journals left waiting or kept aside give ArchiveNotRead, ahead of any export shortfall.
    if (result.left != 0 || !aside.isEmpty())
        return ArchiveNotRead;
    // Only when the archive side has nothing left is the exports' state the exit code.
    return exportsDone();
}

} // namespace lmrk::cli
