#pragma once

#include "DownloadOnConnect.h"
#include "FileNames.h"
#include "WindowServices.h"
#include "archive/ArchiveQueries.h"
#include "archive/PendingSync.h"
#include "exchanges/ExchangeHost.h"
#include "session/Session.h"
#include "link/HandheldLink.h"
#include "store/LogStore.h"

#include <QMainWindow>
#include <QTimer>
#include <chrono>

class QAction;
class QGroupBox;
class QLabel;
class QPushButton;

namespace lmrk::analysis {
struct Limits;
}
namespace lmrk::archive {
struct LimitsRead;
}

namespace lmrk::window {

class ArchiveBrowser;
class FailureNotice;
class ListBox;
class ProgressBar;

// The one window of the program. It owns the store, the link, the timers and the lists;
// every user action arrives here and is handed to the exchange or report that does it.
class LMRK : public QMainWindow, public exchanges::ExchangeHost, public exchanges::DataLists
{
    Q_OBJECT

public:
    explicit LMRK(WindowServices services, QWidget *parent = nullptr);

    // ExchangeHost and DataLists
    void ScrollStatus() override;
    void ClearStatus() override;
    void Start_New_Data() override;
    void Update_Datalogs() override;
    void showSerial(const QString &serial) override;
    void setProgressMax(int maximum, exchanges::ProgressUnit unit) override;
    void setProgressValue(int value) override;
    void advanceProgress() override;
    void putOnClipboard(const QString &text) override;

    void update_file(qint16 index);

    // Shows in the status bar how many downloads wait to be stored in the archive; none
    // shows nothing.
    void showPendingDownloads(qsizetype count);
    // The status bar's failure (the first of the last action that failed, until an action
    // of its kind succeeds), and its count of pending downloads.
    FailureNotice *lastFailure() const { return m_lastFailure; }
    QLabel *pendingDownloads() const { return m_pending; }

    // Names data that did not come over the line (opened, archived) as what is shown:
    // the progress bar is emptied and the title names `shown`.
    void showLoaded(const QString &shown);

    // Shows a download the archive browser read (from the archive or a journal) as it
    // left the window, naming it by `title` in the status list; its report is that of the
    // stored download `id` of `source` (0: one that waits in its journal, not stored yet).
    // Refused with a message while an exchange runs, leaving the window's data as it was.
    void showArchivedDownload(const store::LogStore &download, const QString &serial, const QString &title, qint64 id = 0,
                              archive::Source source = archive::Source::Settings);

    // The archive browser, once Data, Archive... has opened it.
    ArchiveBrowser *archiveBrowser() const { return m_archiveBrowser; }

    store::LogStore &store() { return m_store; }
    link::HandheldLink &link() { return m_link; }
    // The instrument's serial number of the data shown, without a line end; empty when
    // not known.
    const QString &serial() const { return m_session.serial(); }
    // What runs the exchanges and loads for the window, and knows whether one runs.
    const session::Session &session() const { return m_session; }
    session::Session &session() { return m_session; }
    // What starts "Read Datalog(s)" when the LoftReader is connected, if the setting asks.
    DownloadOnConnect &downloadOnConnect() { return m_downloadOnConnect; }

    // How often a plot that follows a download draws what arrived.
    std::chrono::milliseconds livePlotInterval = std::chrono::seconds(1);

    // Slot of the file last shown in the entry view, which Copy Current Log, Export CSV
    // and the plot take; 0 at start, kept across downloads and loads.
    qint16 SelectedFile = 0;

    // Twips (1440 to the inch) as pixels on this window's screen.
    int twips(int value) const;
    // The central area as the original had it, in pixels: the controls are where the
    // original put them up to this size, and the lists take what the window has beyond it.
    QSize originalClientSize() const;

    // The controls, named as the program names them.
    QLabel *lSerial = nullptr;
    QGroupBox *Frame3 = nullptr;
    QLabel *lDate = nullptr;
    QLabel *lTime = nullptr;
    QPushButton *Command1 = nullptr;
    QGroupBox *Frame1 = nullptr;
    ListBox *lHeaders = nullptr;
    ListBox *LData = nullptr;
    QGroupBox *Frame2 = nullptr;
    ListBox *List1 = nullptr;
    ProgressBar *ProgressBar1 = nullptr;
    QPushButton *b_readDatalog = nullptr;
    QAction *mnuSave = nullptr;
    QAction *mnuSettings = nullptr;
    QAction *choosePortAction = nullptr;
    QAction *mnuExit = nullptr;
    QAction *mnuCopyCurrent = nullptr;
    QAction *mnuCopyAll = nullptr;
    QAction *mnuArchive = nullptr;
    QTimer Timer1;

    QAction *openAction() const { return m_openAction; }
    QAction *exportCsvAction() const { return m_exportCsvAction; }
    QAction *exportPdfAction() const { return m_exportPdfAction; }
    QAction *plotAction() const { return m_plotAction; }
    QAction *statisticsAction() const { return m_statisticsAction; }
    QAction *aboutAction() const { return m_aboutAction; }
    QAction *diagnosticsAction() const { return m_diagnosticsAction; }

signals:
    // A line of a listing arrived during a download: the store may have grown.
    void linesArrived();

public slots:
    void b_readDatalog_Click();
    void Command1_Click();
    void lHeaders_DblClick();
    void mnuSave_Click();
    void mnuSettings_Click();
    void choosePort();
    void mnuExit_Click();
    void mnuCopyCurrent_Click();
    void mnuCopyAll_Click();
    void mnuArchive_Click();
    void Timer1_Timer();

    // File, Open...: a saved datalog file or a CSV export replaces the data shown, as a
    // download would; a file that cannot be read changes nothing and says why.
    void openLogFile();
    // File, Export CSV...: every log, or only the log shown, in the flavour chosen.
    void exportCsv();
    void exportPdf();
    // Data, Plot Current Log: a chart of the logs shown, the one of the entry view
    // checked; during a download, the log being received, followed as it arrives. The
    // band is the archive's limits, read first on its worker.
    void plotCurrentLog();
    // Data, Log Statistics: the statistics of the log shown in the entry view and of all
    // files, with the archive's limits, read first on its worker. Enabled while a log is loaded.
    void showStatistics();
    // Help, About LMRK: the version, the settings file, the port and the archive in use.
    void showAbout();
    // Help, Copy Diagnostics: the same, the ports found and the last log lines, on the
    // clipboard for a bug report.
    void copyDiagnostics();

protected:
    void closeEvent(QCloseEvent *event) override;
    void addStatusLine(const QString &line, link::StatusKind kind) override;
    QString failureText(const text::Failure &failure) const override;

private:
    // The caption of the window's message boxes.
    static inline const QString kTitle = QStringLiteral("LMRK");
    void buildControls();
    void buildMenus();
    void buildStatusBar();
    void describeControls();
    // Puts `control` at `inTwips`, moved and grown by pixels.
    void place(QWidget *control, QRect inTwips, QPoint moved = {}, QSize grown = QSize(0, 0));
    void arrangeControls();
    void copyReport(const QString &report);
    // What the save dialogs name a file after: the serial number of the data shown and
    // today's date.
    FileNaming fileNaming() const;
    // The status bar after a download: the first failure of its transfer, else of keeping
    // it (the journal, the archive), else a success that replaces the failure shown.
    void showOutcome(const session::Session::Download &done, const QString &transferFailure, const QString &firstFailure);
    // Says in the status list where `path` was written and starts the next dialog there.
    void confirmWritten(const QString &path);
    // The plot of Plot Current Log, once the limits are read.
    void openPlot(const analysis::Limits &limits);
    // What a read of the limits has to tell (the team archive out of reach, ...) goes to
    // the status bar.
    void noteLimits(const archive::LimitsRead &read);
    // True, after telling the user `message`, while an exchange runs.
    bool refusedWhileBusy(const QString &message);
    // Log Statistics is enabled while the window holds a file or entries.
    void enableStatistics();
    // Actions that would be refused while an exchange runs are disabled meanwhile.
    void enableWhileIdle(bool busy);
    // The port of `settings` is the one the link opens and the one followed for connections.
    void usePortSetting(const settings::UserSettings &settings);
    // The port followed was connected: "Read Datalog(s)" as if clicked, unless an exchange runs.
    void readWhenConnected();

    // Where the logs shown came from, which Export PDF... says: a stored download (its id
    // in the archive `source` names), or where logs never stored came from.
    struct ShownOrigin
    {
        qint64 storedId = 0;
        archive::Source source = archive::Source::Settings;
        QString unstored = QStringLiteral("this window; nothing downloaded or opened");
    };

    // The caption the window starts with; data not downloaded is named before it.
    QString m_caption;
    ShownOrigin m_shownOrigin;
    WindowServices m_services;
    store::LogStore m_store;
    link::HandheldLink m_link;
    session::Session m_session;
    bool m_quitWhenIdle = false; // Exit came while an exchange ran
    bool m_downloading = false; // the session's exchange is this window's download
    QAction *m_openAction = nullptr;
    QAction *m_exportCsvAction = nullptr;
    QAction *m_exportPdfAction = nullptr;
    QAction *m_plotAction = nullptr;
    QAction *m_statisticsAction = nullptr;
    QAction *m_aboutAction = nullptr;
    FailureNotice *m_lastFailure = nullptr;
    // The first failure line of the action that runs; an action started meanwhile (a
    // clock sync during a download) has its own.
    struct FailureWatch;
    FailureWatch *m_failureWatch = nullptr;
    QLabel *m_pending = nullptr;
    QAction *m_diagnosticsAction = nullptr;
    ArchiveBrowser *m_archiveBrowser = nullptr;
    archive::PendingSync m_pendingSync;
    DownloadOnConnect m_downloadOnConnect;

public:
    // Downloads that wait for the archive are stored from a thread of their own: at the
    // start, after every download and every minute.
    archive::PendingSync &pendingSync() { return m_pendingSync; }
};

} // namespace lmrk::window
