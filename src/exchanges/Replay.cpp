#include "Replay.h"

#include "DatalogDownload.h"
#include "ExchangeHost.h"
#include "link/HandheldLink.h"
#include "reports/LogReports.h"
#include "store/LogStore.h"
#include "text/Failure.h"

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

Replayed replayDownload(const DownloadRecord &source, store::LogStore &store)
{
    QuietHost host;
    DataLists noLists;
    link::HandheldLink link(host);
    link.playBack(source.transcript.isEmpty() ? link::eventsOfReplies(source.rawLines) : link::decodeTranscript(source.transcript));
    Replayed out;
    out.record = readDatalogs(store, link, host, noLists);
    if (const QString mismatch = link.playbackMismatch(); !mismatch.isEmpty())
        throw text::Failure(QStringLiteral("its records do not fit the download: ") + mismatch);
    out.debugReport = host.clipboard;
    return out;
}

QString downloadReport(const DownloadRecord &record, const store::LogStore &store)
{
    if (record.kind == DownloadRecord::Kind::Debug) {
        store::LogStore replayed;
        try {
            if (QString debugReport = replayDownload(record, replayed).debugReport; !debugReport.isEmpty())
                return debugReport;
        } catch (const text::Failure &) {
            // A record that does not fit: the report of what the store holds.
        }
    }
    return reports::allLogsReport(store);
}

} // namespace lmrk::exchanges
