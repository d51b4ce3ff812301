#include "DownloadReport.h"

#include "LogReports.h"
#include "exchanges/Replay.h"
#include "store/LogStore.h"
#include "text/Failure.h"

namespace lmrk::reports {

QString downloadReport(const exchanges::DownloadRecord &record, const store::LogStore &store)
{
    if (record.kind == exchanges::DownloadRecord::Kind::Debug) {
        store::LogStore replayed;
        try {
            if (QString debugReport = exchanges::replayDownload(record, replayed).debugReport; !debugReport.isEmpty())
                return debugReport;
        } catch (const text::Failure &) {
            // A record that does not fit: the report of what the store holds.
        }
    }
    return allLogsReport(store);
}

} // namespace lmrk::reports
