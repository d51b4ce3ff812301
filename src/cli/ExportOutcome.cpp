/*
 * Picks the single closing message for an automatic export that needs the user, and the first
 * matching case wins. Exports lost outright come first, then a failure among the waiting ones,
 * then exports waiting for folders the settings no longer name, and otherwise exports waiting for
 * a reason that will not pass by itself.
 */
#include "ExportOutcome.h"

namespace lmrk::cli {

QString exportShortfall(const session::AutoExported &exported)
{
    // Lost exports outrank waiting ones, since only a write from the archive recovers them.
    if (!exported.failed.isEmpty())
        return QStringLiteral("%1 automatic exports were neither written nor kept to wait (see \"Export:\" above): %2; free the "
                              "disk or make the export folder and the data folder writable, then write them from the archive "
                              "with lmrk-cli archive export")
            .arg(exported.failed.size())
            .arg(exported.whyFailed);
    // Nothing was lost, but writing the waiting exports failed.
    if (!exported.whyFailed.isEmpty())
        return QStringLiteral("the automatic exports waiting on this PC: %1").arg(exported.whyFailed);
    if (!exported.foldersNoLongerNamed.isEmpty())
        return QStringLiteral("%1 automatic exports wait for %2, which the settings no longer name (%3); they are written there "
                              "once it can be written, or 'lmrk-cli archive sync --drop-exports' drops what cannot be written")
            .arg(exported.waiting.size())
            .arg(exported.foldersNoLongerNamed.join(QStringLiteral(", ")), exported.whyWaiting);
    return QStringLiteral("%1 automatic exports wait for a reason that does not pass by itself: %2; set it right and run "
                          "'lmrk-cli archive sync', or 'lmrk-cli archive sync --drop-exports' drops what cannot be written")
        .arg(exported.waiting.size())
        .arg(exported.whyWaiting);
}

} // namespace lmrk::cli
