#include "LMRK.h"

#include "ListBox.h"
#include "FailureNotice.h"
#include "ProgressBar.h"

#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>

#include <functional>
#include <utility>

// The window's controls where the original placed them (in twips), its status bar and
// its menus.
namespace lmrk::window {

namespace {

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

// The central area: it lays the controls out again whenever its size changes.
class ClientArea : public QWidget
{
public:
    using QWidget::QWidget;
    void arrangeWith(std::function<void()> arrange)
    {
        m_arrange = std::move(arrange);
        m_arrange();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_arrange)
            m_arrange();
    }

private:
    std::function<void()> m_arrange;
};

// The original's client area, in twips.
constexpr int kClientWidth = 9180;
constexpr int kClientHeight = 6435;

// A share of `room`, as `part` is of `whole`.
int share(int room, int part, int whole)
{
    return room * part / whole;
}

} // namespace

int LMRK::twips(int value) const
{
    return qRound(value * logicalDpiX() / 1440.0);
}

QSize LMRK::originalClientSize() const
{
    return {twips(kClientWidth), twips(kClientHeight)};
}

void LMRK::place(QWidget *control, QRect inTwips, QPoint moved, QSize grown)
{
    control->setGeometry(QRect(twips(inTwips.x()) + moved.x(), twips(inTwips.y()) + moved.y(), twips(inTwips.width()) + grown.width(),
                               twips(inTwips.height()) + grown.height()));
}

// Up to the original's size every control is where the original put it. The room beyond
// it goes to the lists: in width to the two frames as wide as they were (and within the
// file frame to its two lists alike), in height to all three; the clock stays at the
// right edge, the progress bar and "Read Datalog(s)" at the bottom.
void LMRK::arrangeControls()
{
    const QSize original = originalClientSize();
    const int wider = qMax(0, centralWidget()->width() - original.width());
    const int taller = qMax(0, centralWidget()->height() - original.height());
    const int filesWider = share(wider, 4935, 4935 + 3735);
    const int headersWider = share(filesWider, 2655, 2655 + 1935);

    place(lSerial, {240, 240, 2775, 615});
    place(Frame3, {3840, 120, 5175, 855}, {wider, 0});
    place(lDate, {240, 360, 1455, 375});
    place(lTime, {1800, 360, 1575, 375});
    place(Command1, {3480, 240, 1575, 495});

    place(Frame1, {240, 1080, 4935, 4455}, {0, 0}, {filesWider, taller});
    place(lHeaders, {120, 360, 2655, 3765}, {0, 0}, {headersWider, taller});
    place(LData, {2880, 360, 1935, 3765}, {headersWider, 0}, {filesWider - headersWider, taller});

    place(Frame2, {5280, 1080, 3735, 4455}, {filesWider, 0}, {wider - filesWider, taller});
    place(List1, {120, 480, 3495, 3570}, {0, 0}, {wider - filesWider, taller});

    place(ProgressBar1, {120, 5640, 6855, 615}, {0, taller}, {wider, 0});
    place(b_readDatalog, {7080, 5640, 1695, 615}, {wider, taller});
}

void LMRK::buildControls()
{
    auto *client = new ClientArea(this);
    setCentralWidget(client);

    lSerial = borderedLabel(QStringLiteral("Serial"), 24, client);
    Frame3 = new QGroupBox(QStringLiteral("PC Time and Date"), client);
    lDate = borderedLabel(QString(), 13.5, Frame3);
    lTime = borderedLabel(QString(), 13.5, Frame3);
    Command1 = button(QStringLiteral("Sync LoftReader"), Frame3);

    Frame1 = new QGroupBox(QStringLiteral("Data File Information"), client);
    lHeaders = new ListBox(Frame1);
    LData = new ListBox(Frame1);

    Frame2 = new QGroupBox(QStringLiteral("Transfer Status"), client);
    List1 = new ListBox(Frame2);

    ProgressBar1 = new ProgressBar(client);
    b_readDatalog = button(QStringLiteral("Read Datalog(s)"), client);
    client->resize(originalClientSize());
    client->arrangeWith([this] { arrangeControls(); });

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
    // Below the controls, where the layout leaves room: the failure of the last action
    // that failed, on one line, and how many downloads still wait for the archive.
    m_lastFailure = new FailureNotice(this);
    connect(m_lastFailure, &FailureNotice::detailsWanted, this, [this](const QString &text) { m_services.dialogs.message(this, text, kTitle); });
    m_pending = new QLabel(this);
    m_pending->setTextFormat(Qt::PlainText);
    m_pending->setAccessibleName(QStringLiteral("Downloads waiting for the archive"));
    m_pending->hide();
    statusBar()->addWidget(m_lastFailure, 1);
    statusBar()->addPermanentWidget(m_pending);
    statusBar()->setSizeGripEnabled(false);
    // The keyboard reaches the failure's buttons after the original's controls.
    setTabOrder(Command1, m_lastFailure->detailsButton());
    setTabOrder(m_lastFailure->detailsButton(), m_lastFailure->dismissButton());
}

void LMRK::buildMenus()
{
    QMenu *mnuFile = menuBar()->addMenu(QStringLiteral("File"));
    m_openAction = mnuFile->addAction(QStringLiteral("Open..."), this, &LMRK::openLogFile);
    mnuSave = mnuFile->addAction(QStringLiteral("Save..."), this, &LMRK::mnuSave_Click);
    m_exportCsvAction = mnuFile->addAction(QStringLiteral("Export CSV..."), this, &LMRK::exportCsv);
    m_exportPdfAction = mnuFile->addAction(QStringLiteral("Export PDF..."), this, &LMRK::exportPdf);
    mnuSettings = mnuFile->addAction(QStringLiteral("Settings"), this, &LMRK::mnuSettings_Click);
    choosePortAction = mnuFile->addAction(QStringLiteral("Choose Port..."), this, &LMRK::choosePort);
    mnuExit = mnuFile->addAction(QStringLiteral("Exit"), this, &LMRK::mnuExit_Click);
    QMenu *mnuData = menuBar()->addMenu(QStringLiteral("Data"));
    mnuCopyCurrent = mnuData->addAction(QStringLiteral("Copy Current Log"), this, &LMRK::mnuCopyCurrent_Click);
    mnuCopyAll = mnuData->addAction(QStringLiteral("Copy All Logs"), this, &LMRK::mnuCopyAll_Click);
    m_plotAction = mnuData->addAction(QStringLiteral("Plot Current Log"), this, &LMRK::plotCurrentLog);
    m_statisticsAction = mnuData->addAction(QStringLiteral("Log Statistics"), this, &LMRK::showStatistics);
    m_statisticsAction->setEnabled(false);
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

} // namespace lmrk::window
