/*
 * Replays a recorded download by running the real datalog reading against a playback device,
 * behind a link and a host that shows nothing. Afterwards it checks that the playback was taken as
 * it was recorded. The quiet host keeps only what the reading puts on the clipboard, and that
 * becomes the debug report.
 */
#include "Replay.h"

#include "DatalogDownload.h"
#include "ExchangeHost.h"
#include "link/HandheldLink.h"
#include "link/PlaybackLine.h"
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
    // A record without a transcript is played from its raw lines, each as a reply event.
    auto playback = std::make_unique<link::PlaybackLine>(
        source.transcript.isEmpty() ? link::eventsOfReplies(source.rawLines) : link::decodeTranscript(source.transcript));
    // This reference is taken before the device moves into the link, so that its mismatch can
    // still be asked after the reading.
    const link::PlaybackLine &played = *playback;
    link.setDevice(std::move(playback));
    Replayed out;
    // A playback never waits: its download has ended when readDatalogs returns.
    QCoro::Task<DownloadRecord> download = readDatalogs(store, link, host, noLists);
    if (!download.isReady())
        throw text::Failure(QStringLiteral("its playback waited for the line"));
    QString failure;
    const QCoro::Task<> taken = download.then([&](DownloadRecord record) { out.record = std::move(record); },
                  [&](const std::exception &error) { failure = QString::fromUtf8(error.what()); });
    if (!failure.isEmpty())
        throw text::Failure(failure);
    // A non-empty mismatch means the reading did not take the recorded events as they were.
    if (const QString mismatch = played.mismatch(); !mismatch.isEmpty())
        throw text::Failure(QStringLiteral("its records do not fit the download: ") + mismatch);
    out.debugReport = host.clipboard;
    return out;
}

} // namespace lmrk::exchanges
