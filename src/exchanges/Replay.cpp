#include "Replay.h"

#include "DatalogDownload.h"
#include "ExchangeHost.h"
#include "link/HandheldLink.h"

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

} // namespace lmrk::exchanges
