#include "Replay.h"

#include "DatalogDownload.h"
#include "ExchangeHost.h"
#include "link/HandheldLink.h"
#include "reports/LogReports.h"
#include "store/LogStore.h"

namespace lmrk::exchanges {

namespace {

// A front end that shows nothing and keeps only the debug report.
class QuietHost : public ExchangeHost
{
public:
    void ScrollStatus() override {}
    void ClearStatus() override {}
    void showSerial(const QString &) override {}
    void setProgressMax(int, ProgressUnit) override {}
    void setProgressValue(int) override {}
    void advanceProgress() override {}
    void putOnClipboard(const QString &text) override { clipboard = text; }

    QString clipboard;

protected:
    void addStatusLine(const QString &, link::StatusKind) override {}
};

} // namespace

Replayed replayDownload(const QStringList &replies, store::LogStore &store)
{
    QuietHost host;
    DataLists noLists;
    link::HandheldLink link(host);
    link.playBack(replies);
    Replayed out;
    out.record = readDatalogs(store, link, host, noLists);
    out.debugReport = host.clipboard;
    return out;
}

QString downloadReport(const DownloadRecord &record, const store::LogStore &store)
{
    if (record.kind == DownloadRecord::Kind::Debug) {
        store::LogStore replayed;
        if (QString debugReport = replayDownload(record.rawLines, replayed).debugReport; !debugReport.isEmpty())
            return debugReport;
    }
    return reports::allLogsReport(store);
}

} // namespace lmrk::exchanges
