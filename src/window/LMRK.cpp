/*
 * Implements the program's main window: it builds the controls, menus and status bar and hands
 * each user action to the session, which runs exchanges over the link into the store and reports
 * back through the ExchangeHost and DataLists overrides here. Actions that need the archive's
 * limits read them with withArchiveLimits and act in its callback. A FailureWatch around an action
 * catches the first failure line added to the status list, which then goes to the FailureNotice
 * under that action's kind. While the session is busy, actions that would disturb the store are
 * disabled or refused, and Exit waits for the exchange to end.
 */
#include "LMRK.h"

#include "ArchiveBrowser.h"
#include "ArchiveLimits.h"
#include "Diagnostics.h"
#include "FailureNotice.h"
#include "ListBox.h"
#include "PlotWindow.h"
#include "StatisticsWindow.h"
#include "PortChooser.h"
#include "ProgramIcon.h"
#include "ProgressBar.h"
#include "RecentLog.h"
#include "archive/Archive.h"
#include "archive/ArchiveReports.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "link/MissingPort.h"
#include "link/PortSetting.h"
#include "session/RunToEnd.h"
#include "settings/Settings.h"
#include "reports/LogReports.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"
#include "text/TextRules.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <utility>

namespace lmrk::window {

using namespace lmrk::exchange_formats;
using namespace lmrk::text;
using store::LogEntry;
using store::LogFile;
using Action = FailureNotice::Action;

// A scoped watch: construction makes it the window's current watch, remembering the one before,
// and destruction puts that one back. Watches must end in the reverse order they began, as locals
// do; a watch opened inside another collects its own action's failures while the outer one misses
// them. Copying is deleted because two restores of the same pointer would undo the nesting.
struct LMRK::FailureWatch
{
    explicit FailureWatch(LMRK &window) : m_window(window), m_outer(std::exchange(window.m_failureWatch, this)) {}
    ~FailureWatch() { m_window.m_failureWatch = m_outer; }
    FailureWatch(const FailureWatch &) = delete;
    FailureWatch &operator=(const FailureWatch &) = delete;

    // The first Failure line added while this is the current watch; addStatusLine fills it once
    // and leaves it after.
    QString first;

private:
    LMRK &m_window;
    FailureWatch *m_outer;
};

// m_session is initialised from m_store and m_link, which the class declares before it, so both
// exist when it is built.
LMRK::LMRK(WindowServices services, QWidget *parent)
    : QMainWindow(parent), m_services(services), m_link(*this), m_session(m_store, m_link, *this, *this)
{
    // The port source is set before usePortSetting below gives the link its port.
    m_link.setPortSource(m_services.ports);
    buildControls();
    buildMenus();
    describeControls();
    setWindowIcon(programIcon());
    buildStatusBar();
    // The menu and status bar heights are added to the original central size so the controls keep
    // their full area.
    resize(originalClientSize() + QSize(0, menuBar()->sizeHint().height() + statusBar()->sizeHint().height()));
    // Smaller than the original's, the controls would be cut: a size left so is not taken.
    if (const QSize left = settings::UserSettings().windowSize(); left.isValid())
        resize(left.expandedTo(size()));

    // Start-up: the store is allocated with the window; the clock labels stay empty
    // until the first tick.
    lTime->clear();
    lDate->clear();
    // Connected before usePortSetting starts following the port's device.
    connect(&m_downloadOnConnect, &DownloadOnConnect::connected, this, &LMRK::readWhenConnected);
    usePortSetting(settings::UserSettings());
    // showLoaded names loaded data before this caption, and a new download sets the title back to
    // it.
    m_caption = QStringLiteral("Loftmere Handheld v.%1.%2.%3").arg(LMRK_VERSION_MAJOR).arg(LMRK_VERSION_MINOR).arg(LMRK_VERSION_PATCH);
    setWindowTitle(m_caption);

    connect(&m_session, &session::Session::busyChanged, this, &LMRK::enableWhileIdle);
    // After Exit during an exchange, the quit is queued to the event loop once the session goes
    // idle, instead of being called from inside the exchange's own waits.
    connect(&m_session, &session::Session::busyChanged, this, [this](bool busy) {
        if (!busy && m_quitWhenIdle)
            QMetaObject::invokeMethod(this, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &LMRK::Timer1_Timer);
    Timer1.start();

    connect(&m_pendingSync, &archive::PendingSync::finished, this, [this](const archive::SyncResult &result) {
        // Failure lines added in this handler, including those from exporting recovered downloads,
        // are caught by this watch.
        const FailureWatch failures(*this);
        // Downloads left waiting and those waiting elsewhere are counted together as pending.
        showPendingDownloads(result.left + result.elsewhere);
        if (!result.setAside.isEmpty()) {
            AddStatus(QStringLiteral("Archive: %1 downloads that waited cannot be read back; their journals are kept in %2")
                          .arg(result.setAside.size())
                          .arg(QDir::toNativeSeparators(archive::unreadableFolder())),
                      link::StatusKind::Failure);
            ScrollStatus();
        }
        if (result.stored > 0) {
            AddStatus(QStringLiteral("Archive: %1 downloads that waited were stored").arg(result.stored));
            ScrollStatus();
            if (m_archiveBrowser != nullptr && m_archiveBrowser->isVisible())
                m_archiveBrowser->refresh();
        }
        // Their programs stopped before they could export them.
        session::runToEnd(session::exportRecovered(result.recovered, *this));
        // A failure line wins; success is shown only when the sync reported no failure and left
        // none waiting.
        if (!failures.first.isEmpty())
            m_lastFailure->showFailure(failures.first, Action::Archive);
        else if (result.failure.isEmpty() && result.left == 0)
            m_lastFailure->succeeded(Action::Archive);
    });
    // A zero-delay single shot runs once the event loop has started, after the window is built.
    QTimer::singleShot(0, &m_pendingSync, &archive::PendingSync::start);
    // Exports that waited are written at start as well; the status list scrolls only when some
    // were written.
    QTimer::singleShot(0, this, [this] {
        if (!session::writeWaitingExports(*this).written.isEmpty())
            ScrollStatus();
    });
    m_pendingSync.repeatEvery(std::chrono::minutes(1));
}







QString LMRK::failureText(const text::Failure &failure) const
{
    // Only a MissingPort gets the hint; any other failure is its message alone. For port number 3
    // the hint names COM3, the settings key of that port's device and the settings file.
    const auto *missing = dynamic_cast<const link::MissingPort *>(&failure);
    if (missing == nullptr)
        return failure.message();
    const link::PortSetting &port = missing->port();
    return failure.message()
        + QStringLiteral(". Choose the port with File, Choose Port... or set the device of COM%1 under %2 in %3")
              .arg(QString::number(port.number), settings::portDeviceKey(port.number), port.settingsFile);
}

void LMRK::addStatusLine(const QString &line, link::StatusKind kind)
{
    List1->appendLine(line);
    // The first failure of an action says why; those after it mostly follow from it.
    if (kind == link::StatusKind::Failure && m_failureWatch != nullptr && m_failureWatch->first.isEmpty())
        m_failureWatch->first = line;
}

void LMRK::showPendingDownloads(qsizetype count)
{
    // One download gets the singular text, three give "3 downloads wait for the archive", and zero
    // hides the label.
    m_pending->setText(count == 1 ? QStringLiteral("1 download waits for the archive")
                                  : QStringLiteral("%1 downloads wait for the archive").arg(count));
    m_pending->setVisible(count > 0);
}

void LMRK::ScrollStatus()
{
    List1->selectLast();
}

void LMRK::ClearStatus()
{
    List1->clearLines();
}

void LMRK::Start_New_Data()
{
    lHeaders->clear();
    LData->clear();
    List1->clearLines();
    enableStatistics();
}

void LMRK::Update_Datalogs()
{
    // Appends to lHeaders without clearing it; Start_New_Data is what empties the lists.
    QStringList lines;
    lines.reserve(m_store.FilesDownloaded);
    for (const LogFile &file : m_store.files())
        lines << QStringLiteral("FileNR: ") + decimal(file.FileNr) + QStringLiteral(" Date:") + file.LoggedOn.text();
    lHeaders->addItems(lines);
    enableStatistics();
}

void LMRK::showLoaded(const QString &shown)
{
    ProgressBar1->reset();
    setWindowTitle(shown + QStringLiteral(" - ") + m_caption);
}

void LMRK::showSerial(const QString &serial)
{
    lSerial->setText(serial);
}

void LMRK::setProgressMax(int maximum, exchanges::ProgressUnit unit)
{
    ProgressBar1->setMax(maximum, unit);
}

void LMRK::setProgressValue(int value)
{
    ProgressBar1->setCount(value);
}

void LMRK::advanceProgress()
{
    ProgressBar1->advance();
    // linesArrived lets a plot opened during the download follow it, as openPlot connects it.
    emit linesArrived();
}

void LMRK::putOnClipboard(const QString &text)
{
    m_services.clipboard.setText(text);
}

void LMRK::update_file(qint16 index)
{
    // Cleared first, so an index with no file leaves the entry view empty.
    LData->clear();
    const LogFile *file = m_store.file(index);
    if (file == nullptr)
        return;
    QStringList rows;
    rows.reserve(file->Count());
    for (const LogEntry &entry : file->entries()) {
        // Each row is stamp, reading and number separated by TAB.
        rows << entry.Stamp.text() + TAB + singleToText(entry.Reading) + TAB + decimal(entry.Nr);
    }
    LData->addItems(rows);
    LData->setCurrentRow(LData->count() - 1);
}

void LMRK::lHeaders_DblClick()
{
    // The list's selected index counts from 0 and file slots from 1, hence the + 1.
    SelectedFile = qint16(lHeaders->selectedIndex() + 1);
    update_file(SelectedFile);
}

void LMRK::b_readDatalog_Click()
{
    // While the download waits, the button reads "Cancel": a second download would empty
    // the lists under the first, so the click ends the transfer instead, keeping what
    // arrived as a download cut short keeps it.
    if (m_session.busy()) {
        if (m_downloading)
            m_session.requestStop(QStringLiteral("Cancelled by the user"));
        return;
    }
    setWindowTitle(m_caption);
    m_downloading = true;
    b_readDatalog->setText(QStringLiteral("Cancel"));
    // The guard restores the caption and m_downloading on every way out, the early return without
    // a result included.
    const auto caption = qScopeGuard([this] {
        m_downloading = false;
        b_readDatalog->setText(QStringLiteral("Read Datalog(s)"));
    });
    // transferFailure is the first failure line at the moment the download record is made; a
    // failure line after that, such as from keeping the download, appears only in failures.first.
    FailureWatch failures(*this);
    QString transferFailure;
    const std::optional<session::Session::Download> done
        = session::runToEnd(m_session.download(session::Session::Archiving::Keep, session::Session::Exporting::Automatic,
                                               [&](const exchanges::DownloadRecord &) { transferFailure = failures.first; }));
    // Without a result nothing below runs; the guard still resets the button.
    if (!done)
        return;
    ProgressBar1->endTransfer();
    // The shown origin changes only when a record was made: the archive's id when stored, else 0
    // with the port it came from.
    if (done->record.kind != exchanges::DownloadRecord::Kind::None)
        m_shownOrigin = done->archivedAs ? ShownOrigin{*done->archivedAs, archive::Source::Settings, {}}
                                         : ShownOrigin{0, archive::Source::Settings,
                                                       QStringLiteral("downloaded from %1, not stored in an archive").arg(done->record.port)};
    if (done->archivedAs) {
        AddStatus(QStringLiteral("Archived as download %1").arg(*done->archivedAs));
        ScrollStatus();
    }
    showOutcome(*done, transferFailure, failures.first);
    showPendingDownloads(done->waiting);
    // An open browser is refreshed so the new download appears in it.
    if (m_archiveBrowser != nullptr && m_archiveBrowser->isVisible())
        m_archiveBrowser->refresh();
}

void LMRK::showOutcome(const session::Session::Download &done, const QString &transferFailure, const QString &firstFailure)
{
    const exchanges::Outcome outcome = done.record.ended.outcome;
    // A download with no data stored counts as whole, as a complete one does.
    const bool whole = outcome == exchanges::Outcome::Complete || outcome == exchanges::Outcome::NoDataStored;
    if (whole && transferFailure.isEmpty())
        m_lastFailure->succeeded(Action::Download);
    // The archive kept it, and before it the downloads that waited.
    if (done.archivedAs)
        m_lastFailure->succeeded(Action::Archive);
    // Successes are reported before failures, and a transfer failure is preferred over one of
    // keeping the download: a clean transfer whose archiving failed marks Download succeeded, then
    // shows the archive failure.
    if (!transferFailure.isEmpty())
        m_lastFailure->showFailure(transferFailure, Action::Download);
    else if (!firstFailure.isEmpty())
        m_lastFailure->showFailure(firstFailure, Action::Archive);
}

void LMRK::Command1_Click()
{
    const FailureWatch failures(*this);
    // The clock is read through a lambda, so the time comes from the services' clock when the
    // exchange asks for it.
    const exchanges::ClockSyncResult result
        = session::runToEnd(m_session.synchroniseClock([this] { return m_services.clock.now(); }, timeSeparator()));
    // Any failure line is shown; success only when the exchange ended Complete.
    if (!failures.first.isEmpty())
        m_lastFailure->showFailure(failures.first, Action::ClockSync);
    else if (result.ended.outcome == exchanges::Outcome::Complete)
        m_lastFailure->succeeded(Action::ClockSync);
}




void LMRK::mnuSettings_Click()
{
    // The prompt starts from the port's stored text.
    const QString answer = m_services.dialogs.prompt(this, QStringLiteral("Set COM Port number"), kTitle,
                                                     m_link.port().storedText);
    try {
        // When the answer yields no port nothing is stored; an answer portFromAnswer rejects with
        // a text::Failure is shown in a message box.
        if (const std::optional<qint16> port = link::portFromAnswer(answer)) {
            settings::UserSettings settings;
            link::storePortNumber(settings, *port);
            usePortSetting(settings);
        }
    } catch (const text::Failure &failure) {
        m_services.dialogs.message(this, failure.message(), kTitle);
    }
}

void LMRK::choosePort()
{
    // The port number is taken before the dialog opens, and the choice is stored for that number
    // even if the setting changes meanwhile.
    const qint16 com = m_link.portNumber();
    auto *chooser = new PortChooser(m_services.ports, m_link.port(), this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->downloadOnConnect()->setChecked(settings::UserSettings().downloadOnConnect());
    connect(chooser, &QDialog::accepted, this, [this, chooser, com] {
        if (const std::optional<ports::PortInfo> port = chooser->chosen()) {
            settings::UserSettings settings;
            link::storeChoice(settings, com, *port);
            settings.setDownloadOnConnect(chooser->downloadOnConnect()->isChecked());
            usePortSetting(settings);
        }
    });
    // open() returns at once; the choice is applied in the accepted handler, and the dialog
    // deletes itself when closed.
    chooser->open();
}

void LMRK::usePortSetting(const settings::UserSettings &settings)
{
    // The link's port is set first, then the follower watches its device, reading on connect or
    // not as the setting says.
    m_link.setPort(link::loadPortSetting(settings));
    m_downloadOnConnect.follow(m_link.port().device, settings.downloadOnConnect());
}

void LMRK::readWhenConnected()
{
    const QString port = m_link.port().label();
    if (m_session.busy()) {
        // Not kept for later: the user decides once the transfer has ended.
        AddStatus(QStringLiteral("The LoftReader on %1 was connected during another transfer: not downloading; "
                                 "choose Read Datalog(s) when it has ended")
                      .arg(port),
                  link::StatusKind::Warning);
        ScrollStatus();
        return;
    }
    b_readDatalog_Click();
    // After the download: it starts by emptying the status list.
    AddStatus(QStringLiteral("Read Datalog(s) started by itself: the LoftReader on %1 was connected").arg(port));
    ScrollStatus();
}

// Leaving while an exchange runs: it is stopped, and the program quits once the exchange
// has ended and given what came to the archive (within the program's last second), from
// the main event loop: a quit inside the exchange's waits would end them all at once,
// before anything is kept.
void LMRK::mnuExit_Click()
{
    // The size is kept only for a normal window, so a maximised or full-screen one does not store
    // its screen size for the next start.
    if (!isMaximized() && !isFullScreen()) {
        settings::UserSettings settings;
        settings.setWindowSize(size());
    }
    const QString reason = QStringLiteral("LMRK was closed during the transfer");
    if (!m_session.busy()) {
        m_session.requestStop(reason); // a read of the line's own may still wait
        QCoreApplication::quit();
        return;
    }
    // The busyChanged handler set up in the constructor reads this flag and quits when the session
    // goes idle.
    m_quitWhenIdle = true;
    m_session.requestLeaving(reason);
}

void LMRK::closeEvent(QCloseEvent *event)
{
    // Busy is read before mnuExit_Click, which asks the session to stop, so the event follows the
    // branch mnuExit_Click took.
    const bool busy = m_session.busy();
    mnuExit_Click();
    if (busy)
        event->ignore(); // the window goes when the exchange has ended
    else
        event->accept();
}

void LMRK::copyReport(const QString &report)
{
    m_services.clipboard.setText(report);
    m_services.dialogs.message(this, QStringLiteral("Copied to Clipboard"), kTitle);
}

void LMRK::mnuCopyCurrent_Click()
{
    // The report takes the shown file's slot and how many entries the entry view holds.
    copyReport(reports::currentLogReport(m_store, SelectedFile, LData->count()));
}

void LMRK::mnuCopyAll_Click()
{
    copyReport(reports::allLogsReport(m_store));
}

void LMRK::Timer1_Timer()
{
    const QDateTime now = m_services.clock.now();
    const QString separator = timeSeparator();
    // Both patterns are formatted with the user's time separator.
    lDate->setText(formatPattern(now, QStringLiteral("DD.MM.YYYY"), separator));
    lTime->setText(formatPattern(now, QStringLiteral("hh:mm:ss"), separator));
}

bool LMRK::refusedWhileBusy(const QString &message)
{
    // A download fills the store while it waits for the line; loading other data now
    // would pull the store from under it.
    if (m_session.busy())
        m_services.dialogs.message(this, message, kTitle);
    return m_session.busy();
}

void LMRK::enableWhileIdle(bool busy)
{
    // The new actions the session would refuse; the original's menu items stay enabled.
    for (QAction *action : {m_openAction, choosePortAction})
        action->setEnabled(!busy);
    // "Sync LoftReader" is disabled while it runs; during a download it stays enabled and
    // its exchange finds the line held.
    Command1->setEnabled(!busy || m_downloading);
    // "Cancel" during a download; during a clock sync there is nothing it could do.
    b_readDatalog->setEnabled(!busy || m_downloading);
    if (m_archiveBrowser != nullptr)
        m_archiveBrowser->setBusy(busy);
}



void LMRK::plotCurrentLog()
{
    // During a download no shown log is needed: the plot follows the file being received.
    if (!m_downloading && (m_store.file(SelectedFile) == nullptr || LData->count() == 0)) {
        m_services.dialogs.message(this, QStringLiteral("No log is shown in the entry view: double-click one in the file list first."), kTitle);
        return;
    }
    // The plot opens in the callback, once the limits are read; a notice from reading them goes to
    // the status bar first.
    withArchiveLimits(this, [this](const archive::LimitsRead &limits) {
        noteLimits(limits);
        openPlot(limits.limitsFor(m_session.serial()));
    });
}

void LMRK::openPlot(const analysis::Limits &limits)
{
    if (m_downloading) {
        PlotLogs logs = plotLogs(m_store);
        // The last log's index is passed as the one being received.
        const qsizetype receiving = logs.fileSlots.size() - 1;
        auto *plot = new PlotWindow(std::move(logs), {receiving}, limits, m_services.dialogs, fileNaming(), this);
        // The window hears of every line; the plot draws what came a few times a second.
        connect(this, &LMRK::linesArrived, plot, &PlotWindow::entriesArrived);
        // When the session goes idle, the plot is told the download ended.
        connect(&m_session, &session::Session::busyChanged, plot, [plot](bool busy) {
            if (!busy)
                plot->downloadEnded();
        });
        plot->followDownload(m_store, livePlotInterval);
        plot->show();
        return;
    }
    // The log shown may have gone while the limits were read.
    if (m_store.file(SelectedFile) == nullptr || LData->count() == 0)
        return;
    PlotLogs logs = plotLogs(m_store, SelectedFile, LData->count());
    // indexOf finds the shown file among the slots; that log starts checked.
    const qsizetype checked = logs.fileSlots.indexOf(SelectedFile);
    auto *plot = new PlotWindow(std::move(logs), {checked}, limits, m_services.dialogs, fileNaming(), this);
    plot->show();
}

void LMRK::noteLimits(const archive::LimitsRead &read)
{
    if (const QString notice = limitsNotice(read); !notice.isEmpty())
        m_lastFailure->showFailure(notice, Action::Archive);
}

void LMRK::enableStatistics()
{
    // Enabled with any downloaded file or with entries in LogFiles[0].
    m_statisticsAction->setEnabled(m_store.FilesDownloaded > 0 || m_store.LogFiles[0].Count() > 0);
}

void LMRK::showStatistics()
{
    if (m_store.FilesDownloaded == 0 && m_store.LogFiles[0].Count() == 0) {
        m_services.dialogs.message(this, QStringLiteral("No log is loaded: read the datalogs, open a file or an archived download first."), kTitle);
        return;
    }
    // The shown file is passed only when the entry view holds entries; otherwise none is.
    const std::optional<qsizetype> shown = LData->count() > 0 ? std::optional<qsizetype>(SelectedFile) : std::nullopt;
    // What is shown now is what the statistics are of, whatever comes while the limits are read.
    withArchiveLimits(this, [this, store = m_store, shown, serial = serial()](const archive::LimitsRead &limits) {
        noteLimits(limits);
        auto *statistics = new StatisticsWindow(store, shown, serial, limits, m_services.dialogs, m_services.clipboard, this);
        statistics->show();
    });
}

void LMRK::showAbout()
{
    m_services.dialogs.message(this, aboutText(m_link.port()), QStringLiteral("About LMRK"));
}

void LMRK::copyDiagnostics()
{
    copyReport(diagnosticsText(m_link.port(), m_services.ports.available(), recentLog::lines()));
}

void LMRK::mnuArchive_Click()
{
    // Created once as a child of this window and kept; its busy state is set here because
    // enableWhileIdle passes it on only once it exists.
    if (m_archiveBrowser == nullptr) {
        m_archiveBrowser = new ArchiveBrowser(m_services.dialogs, this);
        m_archiveBrowser->setBusy(m_session.busy());
        connect(m_archiveBrowser, &ArchiveBrowser::downloadRead, this, &LMRK::showArchivedDownload);
    }
    // Refreshed and raised on each opening, whether new or reused.
    m_archiveBrowser->refresh();
    m_archiveBrowser->show();
    m_archiveBrowser->raise();
    m_archiveBrowser->activateWindow();
}

void LMRK::showArchivedDownload(const store::LogStore &download, const QString &serial, const QString &title, qint64 id,
                                archive::Source source)
{
    if (refusedWhileBusy(QStringLiteral("A download is running. Open the archived one when it has ended.")))
        return;
    // Origin and title change only when the session loads the download; a refused load leaves both
    // as they were.
    if (m_session.load(download, serial, QStringLiteral("Opened ") + title)) {
        m_shownOrigin = {id, source, archive::waitingReportSource(title)};
        showLoaded(title);
    }
}

} // namespace lmrk::window
