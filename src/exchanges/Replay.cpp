#include "Replay.h"

#include "DatalogDownload.h"
#include "ExchangeHost.h"
#include "link/HandheldLink.h"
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

} // namespace lmrk::exchanges
