/*
 * Carries out the session's actions on the store, link and host the front end owns, with a
 * BusyScope marking each action busy for as long as it runs so that download() and load() refuse
 * to overlap it. download() clears any earlier stop, starts a journal when archiving is asked,
 * reads the datalogs, hands the record to the caller, then keeps it in the archive and exports it.
 * The stop requests reach both the link and m_stop, which keepDownload is given and listens to.
 */
#include "Session.h"

#include "KeepDownload.h"
#include "archive/ArchiveSettings.h"
#include "archive/Journal.h"
#include "archive/PendingDownloads.h"
#include "exchanges/DatalogDownload.h"
#include "exchanges/ListingFields.h"
#include "link/HandheldLink.h"
#include "store/LogStore.h"

namespace lmrk::session {

// Busy from construction to destruction, told to whoever listens.
class Session::BusyScope
{
public:
    // The flag is set before the signal, so a listener that calls busy() already sees true.
    explicit BusyScope(Session &session) : m_session(session)
    {
        m_session.m_busy = true;
        emit m_session.busyChanged(true);
    }
    // Runs when the action's scope ends, on return or when an exception leaves it, so the session
    // does not stay busy after a failed step.
    ~BusyScope()
    {
        m_session.m_busy = false;
        emit m_session.busyChanged(false);
    }
    // Not copyable, so each scope sets and clears the flag once.
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    Session &m_session;
};

Session::Session(store::LogStore &store, link::HandheldLink &link, exchanges::ExchangeHost &host, exchanges::DataLists &lists)
    : m_store(store), m_link(link), m_host(host), m_lists(lists)
{
}

// m_lists binds to the member m_noLists, which is declared before m_lists and so is built first.
Session::Session(store::LogStore &store, link::HandheldLink &link, exchanges::ExchangeHost &host)
    : m_store(store), m_link(link), m_host(host), m_lists(m_noLists)
{
}

QCoro::Task<std::optional<Session::Download>> Session::download(Archiving archiving, Exporting exporting,
                                                                std::function<void(const exchanges::DownloadRecord &)> received)
{
    // Refuses before anything is changed, so a running download keeps its stop state and its
    // journal.
    if (m_busy)
        co_return std::nullopt;
    const BusyScope busy(*this);
    // A stop left over from an earlier exchange would otherwise end this one's archive wait at
    // once; the leaving flag is kept.
    m_stop.clear();
    const std::unique_ptr<archive::Journal> journal = archiving == Archiving::Keep ? session::startJournal(m_link) : nullptr;
    Download done;
    QList<archive::RecoveredDownload> recovered;
    done.record = co_await exchanges::readDatalogs(m_store, m_link, m_host, m_lists);
    // serial() follows the latest download even when nothing goes to the archive.
    m_serial = done.record.serial;
    if (received)
        received(done.record);
    if (journal) {
        done.archivedAs = co_await keepDownload(done.record, m_store, m_host, journal.get(), &m_stop, m_leavingGrace, &done.waiting,
                                       &recovered, &done.archiveRefused);
        // Only a download that brought something (kind not None) with the archive enabled counts
        // as failed, so a stopped or empty download, or one with the archive off, is not reported
        // as a failure.
        done.archiveFailed = !done.archivedAs.has_value() && done.record.kind != exchanges::DownloadRecord::Kind::None
            && archive::ArchiveSettings::fromUserSettings().enabled;
        done.journalFailed = !journal->failure().isEmpty();
    } else {
        // Without a journal nothing is kept, but the caller still learns how many journals wait.
        done.waiting = archive::journalsWaiting().size();
    }
    if (exporting == Exporting::Automatic)
        done.exported = co_await exportAfterDownload(done.record, m_store, done.archivedAs, m_host, recovered);
    co_return done;
}

QCoro::Task<exchanges::ClockSyncResult> Session::synchroniseClock(std::function<QDateTime()> now, QString timeSeparator)
{
    // While a download holds the line, the sync finds it open and refuses; the session stays
    // busy with the download.
    std::optional<BusyScope> busy;
    // Takes the busy state only when it is free, so a sync that ends during a download does not
    // clear the download's busy state.
    if (!m_busy)
        busy.emplace(*this);
    exchanges::ClockSyncResult result = co_await exchanges::synchroniseClock(m_link, m_host, std::move(now), std::move(timeSeparator));
    co_return result;
}

void Session::requestStop(const QString &reason)
{
    // The line is closed first, so an exchange awaiting it ends, and then the stop ends any wait
    // for the archive.
    m_link.interrupt(reason);
    m_stop.request();
}

void Session::requestLeaving(const QString &reason)
{
    m_link.interrupt(reason);
    m_stop.requestLeaving();
}

bool Session::load(store::LogStore loaded, const QString &serial, const QString &statusLine)
{
    if (m_busy)
        return false;
    m_store = std::move(loaded);
    m_serial = exchanges::serialNumber(serial); // a file's serial comes from outside
    m_lists.Start_New_Data();
    m_lists.Update_Datalogs();
    m_host.showSerial(m_serial.isEmpty() ? QStringLiteral("Serial") : m_serial);
    m_host.AddStatus(statusLine);
    m_host.ScrollStatus();
    return true;
}

} // namespace lmrk::session
