#include "LMRK.h"

#include "ArchiveBrowser.h"
#include "Diagnostics.h"
#include "FileNames.h"
#include "ListBox.h"
#include "MessageLabel.h"
#include "PlotWindow.h"
#include "PortChooser.h"
#include "ProgramIcon.h"
#include "ProgressBar.h"
#include "RecentLog.h"
#include "archive/Archive.h"
#include "exchange_formats/CsvFile.h"
#include "exchange_formats/LogFileReader.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "link/MissingPort.h"
#include "link/PortSetting.h"
#include "settings/Settings.h"
#include "reports/LogReports.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"
#include "text/TextRules.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStatusBar>

namespace lmrk::window {

using namespace lmrk::exchange_formats;
using namespace lmrk::text;
using store::LogEntry;
using store::LogFile;

namespace {

const QString kTitle = QStringLiteral("LMRK");
// The fonts are named for the instrument's home platform; where that one is missing, a
// metric-compatible sans keeps the dates inside their labels.
const QStringList kFontFamilies{QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")};

QLabel *borderedLabel(const QString &caption, qreal points, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFrameShape(QFrame::Box);
    QFont font;
    font.setFamilies(kFontFamilies);
    font.setPointSizeF(points);
    label->setFont(font);
    return label;
}

// What a screen reader says of a control besides its caption: a name where it shows
// none, and what it is for.
void describe(QWidget *control, const QString &name, const QString &description)
{
    if (!name.isEmpty())
        control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

QPushButton *button(const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

LMRK::LMRK(WindowServices services, QWidget *parent)
    : QMainWindow(parent), m_services(services), m_link(*this), m_session(m_store, m_link, *this, *this)
{
    m_link.setPortSource(m_services.ports);
    buildControls();
    buildMenus();
    describeControls();
    setWindowIcon(programIcon());
    buildStatusBar();
    resize(twips(9180), twips(6435) + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());

    // Start-up: the store is allocated with the window; the clock labels stay empty
    // until the first tick.
    lTime->clear();
    lDate->clear();
    m_link.setPort(link::loadPortSetting(settings::UserSettings()));
    m_caption = QStringLiteral("Loftmere Handheld v.%1.%2.%3").arg(LMRK_VERSION_MAJOR).arg(LMRK_VERSION_MINOR).arg(LMRK_VERSION_PATCH);
    setWindowTitle(m_caption);

    connect(&m_session, &session::Session::busyChanged, this, &LMRK::enableWhileIdle);
    connect(&m_session, &session::Session::busyChanged, this, [this](bool busy) {
        if (!busy && m_quitWhenIdle)
            QMetaObject::invokeMethod(this, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &LMRK::Timer1_Timer);
    Timer1.start();

    connect(&m_pendingSync, &archive::PendingSync::finished, this, [this](const archive::SyncResult &result) {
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
    });
    QTimer::singleShot(0, &m_pendingSync, &archive::PendingSync::start);
    m_pendingSync.repeatEvery(std::chrono::minutes(1));
}

int LMRK::twips(int value) const
{
    return qRound(value * logicalDpiX() / 1440.0);
}

void LMRK::place(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

void LMRK::buildControls()
{
    auto *client = new QWidget(this);
    setCentralWidget(client);

    lSerial = borderedLabel(QStringLiteral("Serial"), 24, client);
    place(lSerial, 240, 240, 2775, 615);

    Frame3 = new QGroupBox(QStringLiteral("PC Time and Date"), client);
    place(Frame3, 3840, 120, 5175, 855);
    lDate = borderedLabel(QString(), 13.5, Frame3);
    place(lDate, 240, 360, 1455, 375);
    lTime = borderedLabel(QString(), 13.5, Frame3);
    place(lTime, 1800, 360, 1575, 375);
    Command1 = button(QStringLiteral("Sync LoftReader"), Frame3);
    place(Command1, 3480, 240, 1575, 495);

    Frame1 = new QGroupBox(QStringLiteral("Data File Information"), client);
    place(Frame1, 240, 1080, 4935, 4455);
    lHeaders = new ListBox(Frame1);
    place(lHeaders, 120, 360, 2655, 3765);
    LData = new ListBox(Frame1);
    place(LData, 2880, 360, 1935, 3765);

    Frame2 = new QGroupBox(QStringLiteral("Transfer Status"), client);
    place(Frame2, 5280, 1080, 3735, 4455);
    List1 = new ListBox(Frame2);
    place(List1, 120, 480, 3495, 3570);

    ProgressBar1 = new ProgressBar(client);
    place(ProgressBar1, 120, 5640, 6855, 615);

    b_readDatalog = button(QStringLiteral("Read Datalog(s)"), client);
    place(b_readDatalog, 7080, 5640, 1695, 615);

    for (QWidget *w : std::initializer_list<QWidget *>{lSerial, lDate, lTime, ProgressBar1, Frame1, Frame2, Frame3})
        w->setFocusPolicy(Qt::NoFocus);
    setTabOrder(b_readDatalog, lHeaders);
    setTabOrder(lHeaders, LData);
    setTabOrder(LData, List1);
    setTabOrder(List1, Command1);
    b_readDatalog->setFocus();

    connect(b_readDatalog, &QPushButton::clicked, this, &LMRK::b_readDatalog_Click);
    connect(Command1, &QPushButton::clicked, this, &LMRK::Command1_Click);
    connect(lHeaders, &ListBox::doubleClicked, this, &LMRK::lHeaders_DblClick);
}

void LMRK::buildStatusBar()
{
    // Below the controls, where the layout leaves room: the first failure of the last
    // exchange in full, and how many downloads still wait for the archive.
    m_lastFailure = messageLabel(QStringLiteral("Last failure"), this);
    m_lastFailure->setAccessibleDescription(QStringLiteral("The failure of the last exchange in full"));
    m_pending = new QLabel(this);
    m_pending->setTextFormat(Qt::PlainText);
    m_pending->setAccessibleName(QStringLiteral("Downloads waiting for the archive"));
    m_pending->hide();
    statusBar()->addWidget(m_lastFailure, 1);
    statusBar()->addPermanentWidget(m_pending);
    statusBar()->setSizeGripEnabled(false);
}

void LMRK::buildMenus()
{
    QMenu *mnuFile = menuBar()->addMenu(QStringLiteral("File"));
    m_openAction = mnuFile->addAction(QStringLiteral("Open..."), this, &LMRK::openLogFile);
    mnuSave = mnuFile->addAction(QStringLiteral("Save..."), this, &LMRK::mnuSave_Click);
    m_exportCsvAction = mnuFile->addAction(QStringLiteral("Export CSV..."), this, &LMRK::exportCsv);
    mnuSettings = mnuFile->addAction(QStringLiteral("Settings"), this, &LMRK::mnuSettings_Click);
    choosePortAction = mnuFile->addAction(QStringLiteral("Choose Port..."), this, &LMRK::choosePort);
    mnuExit = mnuFile->addAction(QStringLiteral("Exit"), this, &LMRK::mnuExit_Click);
    QMenu *mnuData = menuBar()->addMenu(QStringLiteral("Data"));
    mnuCopyCurrent = mnuData->addAction(QStringLiteral("Copy Current Log"), this, &LMRK::mnuCopyCurrent_Click);
    mnuCopyAll = mnuData->addAction(QStringLiteral("Copy All Logs"), this, &LMRK::mnuCopyAll_Click);
    m_plotAction = mnuData->addAction(QStringLiteral("Plot Current Log"), this, &LMRK::plotCurrentLog);
    mnuArchive = mnuData->addAction(QStringLiteral("Archive..."), this, &LMRK::mnuArchive_Click);
    QMenu *help = menuBar()->addMenu(QStringLiteral("Help"));
    m_aboutAction = help->addAction(QStringLiteral("About LMRK"), this, &LMRK::showAbout);
    m_diagnosticsAction = help->addAction(QStringLiteral("Copy Diagnostics"), this, &LMRK::copyDiagnostics);

    // The menus have no access keys; Alt reaches the menu bar where the style offers it,
    // and F10 opens the first menu everywhere, as desktops on this platform expect.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] { menuBar()->setActiveAction(menuBar()->actions().constFirst()); });
}

void LMRK::describeControls()
{
    describe(lSerial, {}, QStringLiteral("Serial number of the LoftReader"));
    describe(lDate, {}, QStringLiteral("PC date"));
    describe(lTime, {}, QStringLiteral("PC time"));
    describe(Command1, {}, QStringLiteral("Sets the LoftReader's date and time from the PC clock"));
    describe(lHeaders, QStringLiteral("Downloaded log files"),
             QStringLiteral("Press Enter or double-click on a file to show its entries"));
    describe(LData, QStringLiteral("Entries of the chosen log file"), QStringLiteral("Time, reading and number of each entry"));
    describe(List1, QStringLiteral("Transfer status"), QStringLiteral("Progress and problems of the exchanges with the LoftReader"));
    describe(ProgressBar1, QStringLiteral("Download progress"), {});
    describe(b_readDatalog, {}, QStringLiteral("Downloads the data logs stored in the LoftReader"));
}

QString LMRK::failureText(const text::Failure &failure) const
{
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
    // The first failure of an exchange says why; those after it mostly follow from it.
    if (kind == link::StatusKind::Failure && m_lastFailure->text().isEmpty())
        m_lastFailure->setText(line);
}

void LMRK::showPendingDownloads(qsizetype count)
{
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
    m_lastFailure->clear();
}

void LMRK::Start_New_Data()
{
    lHeaders->clear();
    LData->clear();
    List1->clearLines();
    m_lastFailure->clear();
}

void LMRK::Update_Datalogs()
{
    QStringList lines;
    lines.reserve(m_store.FilesDownloaded);
    for (const LogFile &file : m_store.files())
        lines << QStringLiteral("FileNR: ") + decimal(file.FileNr) + QStringLiteral(" Date:") + file.LoggedOn.text();
    lHeaders->addItems(lines);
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
}

void LMRK::putOnClipboard(const QString &text)
{
    m_services.clipboard.setText(text);
}

void LMRK::update_file(qint16 index)
{
    LData->clear();
    const LogFile *file = m_store.file(index);
    if (file == nullptr)
        return;
    QStringList rows;
    rows.reserve(file->Count());
    for (const LogEntry &entry : file->entries()) {
        rows << entry.Stamp.text() + TAB + singleToText(entry.Reading) + TAB + decimal(entry.Nr);
    }
    LData->addItems(rows);
    LData->setCurrentRow(LData->count() - 1);
}

void LMRK::lHeaders_DblClick()
{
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
    const auto caption = qScopeGuard([this] {
        m_downloading = false;
        b_readDatalog->setText(QStringLiteral("Read Datalog(s)"));
    });
    const std::optional<session::Session::Download> done = m_session.download();
    if (!done)
        return;
    ProgressBar1->endTransfer();
    showPendingDownloads(archive::pendingJournals().size());
    if (m_archiveBrowser != nullptr && m_archiveBrowser->isVisible())
        m_archiveBrowser->refresh();
}

void LMRK::Command1_Click()
{
    m_session.synchroniseClock([this] { return m_services.clock.now(); }, timeSeparator());
}

QString LMRK::askFileToWrite(const QStringList &filters, const QStringList &suffixes, qsizetype *chosenFilter)
{
    return window::askFileToWrite(m_services.dialogs, filters, suffixes, m_session.serial(), m_services.clock.now().date(), chosenFilter);
}

void LMRK::confirmWritten(const QString &path)
{
    rememberFolder(settings::Folder::Save, path);
    AddStatus(QStringLiteral("Saved to ") + QDir::toNativeSeparators(path));
    ScrollStatus();
}

void LMRK::mnuSave_Click()
{
    const QString name = askFileToWrite({QStringLiteral("Text Files(*.txt)"), QStringLiteral("Data Files (*.dat)")},
                                        {QStringLiteral("txt"), QStringLiteral("dat")});
    try {
        if (name.isEmpty())
            throw text::Failure(QStringLiteral("cancelled"));
        exchange_formats::saveDatalogFile(name, m_store, m_services.clock.now(), timeSeparator());
    } catch (const text::Failure &) {
        m_services.dialogs.message(QStringLiteral("Not Saved"), kTitle);
        return;
    }
    confirmWritten(name);
}

void LMRK::mnuSettings_Click()
{
    const QString answer = m_services.dialogs.prompt(QStringLiteral("Set COM Port number"), kTitle,
                                                     m_link.port().storedText);
    try {
        if (const std::optional<qint16> port = link::portFromAnswer(answer)) {
            settings::UserSettings settings;
            link::storePortNumber(settings, *port);
            m_link.setPort(link::loadPortSetting(settings));
        }
    } catch (const text::Failure &failure) {
        m_services.dialogs.message(failure.message(), kTitle);
    }
}

void LMRK::choosePort()
{
    const qint16 com = m_link.portNumber();
    auto *chooser = new PortChooser(m_services.ports, m_link.port(), this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QDialog::accepted, this, [this, chooser, com] {
        if (const std::optional<ports::PortInfo> port = chooser->chosen()) {
            settings::UserSettings settings;
            link::storeChoice(settings, com, *port);
            m_link.setPort(link::loadPortSetting(settings));
        }
    });
    chooser->open();
}

// Leaving while an exchange runs: it is stopped, and the program quits once the exchange
// has ended and given what came to the archive (within the program's last second), from
// the main event loop: a quit inside the exchange's waits would end them all at once,
// before anything is kept.
void LMRK::mnuExit_Click()
{
    const QString reason = QStringLiteral("LMRK was closed during the transfer");
    if (!m_session.busy()) {
        m_session.requestStop(reason); // a read of the line's own may still wait
        QCoreApplication::quit();
        return;
    }
    m_quitWhenIdle = true;
    m_session.requestLeaving(reason);
}

void LMRK::closeEvent(QCloseEvent *event)
{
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
    m_services.dialogs.message(QStringLiteral("Copied to Clipboard"), kTitle);
}

void LMRK::mnuCopyCurrent_Click()
{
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
    lDate->setText(formatPattern(now, QStringLiteral("DD.MM.YYYY"), separator));
    lTime->setText(formatPattern(now, QStringLiteral("hh:mm:ss"), separator));
}

bool LMRK::refusedWhileBusy(const QString &message)
{
    // A download fills the store while it waits for the line; loading other data now
    // would pull the store from under it.
    if (m_session.busy())
        m_services.dialogs.message(message, kTitle);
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

void LMRK::openLogFile()
{
    if (refusedWhileBusy(QStringLiteral("Not Opened: a download is running.")))
        return;
    const QString path = m_services.dialogs.openFileName({QStringLiteral("LMRK Logs (*.txt *.dat *.csv)"), QStringLiteral("All Files (*)")},
                                                         startFolder(settings::Folder::Open));
    if (path.isEmpty())
        return;
    rememberFolder(settings::Folder::Open, path);
    const QString name = QFileInfo(path).fileName();
    OpenedLogs opened;
    try {
        opened = readLogFile(path);
    } catch (const Failure &failure) {
        m_services.dialogs.message(QStringLiteral("Not Opened: ") + name + QLatin1Char('\n') + failure.message(), kTitle);
        return;
    }
    // A saved datalog file names no instrument: the label shows what it shows at start-up.
    if (m_session.load(std::move(opened.store), opened.serial, QStringLiteral("Opened ") + name))
        showLoaded(name);
}

void LMRK::exportCsv()
{
    CsvOptions options;
    options.serial = m_session.serial();
    if (LData->count() > 0) {
        const int choice = m_services.dialogs.choose(QStringLiteral("Export all logs, or only the log shown in the entry view?"),
                                                     kTitle, {QStringLiteral("All Logs"), QStringLiteral("Current Log")});
        if (choice < 0)
            return;
        if (choice == 1)
            options.only = ShownLog{SelectedFile, LData->count()};
    }
    qsizetype flavour = 0;
    const QString csv = QStringLiteral("csv");
    const QString path = askFileToWrite(csvFilters(options.locale.decimalPoint()), {csv, csv}, &flavour);
    if (path.isEmpty())
        return;
    options.flavour = flavour == 1 ? CsvFlavour::SemicolonLocale : CsvFlavour::CommaDot;
    try {
        exportCsvFile(path, m_store, options);
    } catch (const Failure &failure) {
        m_services.dialogs.message(QStringLiteral("Not Exported: ") + failure.message(), kTitle);
        return;
    }
    confirmWritten(path);
}

void LMRK::plotCurrentLog()
{
    const LogFile *file = m_store.file(SelectedFile);
    if (file == nullptr || LData->count() == 0) {
        m_services.dialogs.message(QStringLiteral("No log is shown in the entry view: double-click one in the file list first."), kTitle);
        return;
    }
    auto *plot = new PlotWindow(plotData(*file, SelectedFile, LData->count()), m_services.dialogs, this);
    plot->show();
}

void LMRK::showAbout()
{
    m_services.dialogs.message(aboutText(m_link.port()), QStringLiteral("About LMRK"));
}

void LMRK::copyDiagnostics()
{
    copyReport(diagnosticsText(m_link.port(), m_services.ports.available(), recentLog::lines()));
}

void LMRK::mnuArchive_Click()
{
    if (m_archiveBrowser == nullptr) {
        m_archiveBrowser = new ArchiveBrowser(m_services.dialogs, this);
        m_archiveBrowser->setBusy(m_session.busy());
        connect(m_archiveBrowser, &ArchiveBrowser::downloadRead, this, &LMRK::showArchivedDownload);
    }
    m_archiveBrowser->refresh();
    m_archiveBrowser->show();
    m_archiveBrowser->raise();
    m_archiveBrowser->activateWindow();
}

void LMRK::showArchivedDownload(const store::LogStore &download, const QString &serial, const QString &title)
{
    if (refusedWhileBusy(QStringLiteral("A download is running. Open the archived one when it has ended.")))
        return;
    if (m_session.load(download, serial, QStringLiteral("Opened ") + title))
        showLoaded(title);
}

} // namespace lmrk::window
