#pragma once

#include "AutoExport.h"
#include "exchanges/ClockSync.h"
#include "exchanges/DownloadRecord.h"
#include "exchanges/ExchangeHost.h"
#include "StopRequest.h"
#include "archive/Worker.h"

#include <QObject>
#include <QCoroTask>
#include <chrono>
#include <functional>
#include <optional>

namespace lmrk::link {
class HandheldLink;
}
namespace lmrk::store {
class LogStore;
}

namespace lmrk::session {

// What every front end does around the exchanges, done once: the one "busy" state that
// each action asks before it starts, and what follows a download or a load (the
// archive, the store with its selection and serial, the lists). The front end owns the
// store, the link and the host; the session only uses them and must not outlive them.
class Session : public QObject
{
    Q_OBJECT

public:
    Session(store::LogStore &store, link::HandheldLink &link, exchanges::ExchangeHost &host, exchanges::DataLists &lists);
    // For a front end without lists.
    Session(store::LogStore &store, link::HandheldLink &link, exchanges::ExchangeHost &host);

    // True while an exchange runs. Every action that uses the line or replaces the
    // store asks this first; download() and load() refuse (do nothing) while it holds.
    bool busy() const { return m_busy; }

    // Whether a download goes to the archive the settings name.
    enum class Archiving { Keep, Skip };
    // Whether a download is exported as the settings group "Export" asks.
    enum class Exporting { Automatic, Skip };

    struct Download
    {
        exchanges::DownloadRecord record;
        std::optional<qint64> archivedAs; // the archive's id for it, when it was kept
        bool archiveFailed = false;       // keeping it was asked for and failed (the host was told why)
        bool archiveRefused = false;      // of those, the team archive refused it: it stays on this PC
        bool journalFailed = false;       // its journal could not be written whole (the host was told why)
        qsizetype waiting = 0;            // this PC's downloads that wait for the archive afterwards
        AutoExported exported;            // the automatic export's files, written and waiting
    };

    // "Read Datalog(s)": the download into the store, journaled from its first reply on
    // when `archiving` asks; then `received` (the front end's outputs, written before
    // the archive is tried); then kept in the archive when it brought a listing (with
    // the downloads that wait, oldest first), on a thread of its own while this awaits
    // it with the session busy; then, when `exporting` asks, the exports that wait are
    // written and this one is exported (exportDownload()) when it brought a listing.
    // nullopt, touching nothing, while busy. Every wait is awaited: the caller's thread
    // runs its events meanwhile, and the session must outlive the task.
    QCoro::Task<std::optional<Download>> download(Archiving archiving = Archiving::Keep, Exporting exporting = Exporting::Automatic,
                                                  std::function<void(const exchanges::DownloadRecord &)> received = {});

    // "Sync LoftReader". While a download holds the line the exchange finds it open and
    // refuses with "Opening of COM port failed" (the download goes on, its lines stay in
    // the store); the session stays busy with the download.
    QCoro::Task<exchanges::ClockSyncResult> synchroniseClock(std::function<QDateTime()> now, QString timeSeparator);

    // Data that did not come over the line (a file opened, a download from the archive)
    // replaces the store (the front end keeps its selection), and is shown as a finished download
    // leaves the lists: the file list filled, the entry view empty, the serial number
    // (the label's caption "Serial" when it is not known) and `statusLine` as the only
    // status line. False, touching nothing, while busy.
    bool load(store::LogStore loaded, const QString &serial, const QString &statusLine);

    // The user or a signal ends what runs: the line closes with `reason`, and a wait for
    // the archive ends at once (the download stays pending in its journal, to be stored
    // later). Safe to call while an exchange awaits the line.
    void requestStop(const QString &reason);

    // The program is leaving: as requestStop, but the download that ends is still kept
    // if the archive takes it within the program's last second (it stays pending
    // otherwise, and the status says so).
    void requestLeaving(const QString &reason);
    // How long leaving waits for the archive to take the download (one second).
    void setLeavingGrace(std::chrono::milliseconds grace) { m_leavingGrace = grace; }

    // The serial number of the data in the store, without its line end; empty when not known.
    const QString &serial() const { return m_serial; }

signals:
    void busyChanged(bool busy);

private:
    class BusyScope;

    store::LogStore &m_store;
    link::HandheldLink &m_link;
    exchanges::ExchangeHost &m_host;
    exchanges::DataLists m_noLists;
    exchanges::DataLists &m_lists;
    bool m_busy = false;
    StopRequest m_stop;
    std::chrono::milliseconds m_leavingGrace = archive::Worker::kExitGrace;
    QString m_serial;
};

} // namespace lmrk::session
