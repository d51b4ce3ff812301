/*
 * Qt Test suite that builds the LMRK main window through a WindowRig and checks it as a user meets
 * it: the layout in twips and how it grows, the captions and fonts, the menus, the status list,
 * the clock labels, the progress bar, the COM port prompt and the failure line in the status bar.
 * Each WindowAction lambda bundles one action that ends in a success or a failure, and the
 * data-driven tests pair these actions. Simulated instruments are mapped onto COM1 through
 * DownloadRig, and the window's link reloads its port afterwards. init() clears the shared
 * TempSettings before every test function and data row. initTestCase installs recordPrinted before
 * recentLog so the suite can check which lmrk.* messages a terminal would print.
 */
#include "DownloadRig.h"
#include "WindowRig.h"
#include "link/PortSetting.h"
#include "SamplePorts.h"
#include "archive/PendingSync.h"
#include "window/FailureNotice.h"
#include "window/ListBox.h"
#include "window/RecentLog.h"
#include "window/ProgressBar.h"

#include <QDir>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextDocument>
#include <QToolTip>
#include <QGroupBox>
#include <QLoggingCategory>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>

using lmrk::exchanges::ProgressUnit;
using namespace lmrk::link;
using namespace lmrk::store;
using namespace lmrk::text;
using namespace lmrk::window;

namespace {

// What a user does with the window that ends in a failure or a success the status bar
// shows. Each action that needs an instrument gets one of its own on COM1.
using WindowAction = std::function<void(WindowRig &, TempSettings &)>;

// Messages of the program's own categories that reached the handler before the one
// that keeps them for Copy Diagnostics: what a user's terminal prints.
QStringList &printedOwnMessages()
{
    // Function-local static, so it is created on first use and shared by every test. Each entry
    // has the form "category: message" with no message type. diagnosticsHoldTheLastDownload clears
    // it before it counts anything.
    static QStringList printed;
    return printed;
}

// The handler that was current before recordPrinted, as qInstallMessageHandler returns it in
// initTestCase. recordPrinted calls it for every message, so recordPrinted must not be installed
// without first setting this.
QtMessageHandler testLogHandler = nullptr;

void recordPrinted(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only categories that start with "lmrk." are recorded. Messages with no category, or from
    // categories such as "qt.other", are still passed on below.
    if (context.category != nullptr && QLatin1StringView(context.category).startsWith(QLatin1StringView("lmrk.")))
        printedOwnMessages() << QString::fromLatin1(context.category) + QStringLiteral(": ") + message;
    testLogHandler(type, context, message);
}

// Maps a simulated instrument onto COM1 first, then reloads the port setting from UserSettings
// into the window's link so the link opens the new mapping. The caller must keep the returned
// instrument alive for the whole action; each lambda holds it in a local until the lambda returns.
std::unique_ptr<SimulatedInstrument> instrumentOnCom1(WindowRig &rig, TempSettings &settings, SimScenario scenario)
{
    auto sim = DownloadRig::mappedToCom1(settings, std::move(scenario));
    rig->link().setPort(lmrk::link::loadPortSetting(lmrk::settings::UserSettings()));
    return sim;
}

// A folder path of about `length` characters that cannot be made, even by root: it lies
// under a file.
QString unmakeableFolder(const QString &file, int length)
{
    // Each pass adds a 29-character segment until the path is at least `length` long, so the
    // result may run up to 28 characters past it. For example, a 40-character file path with
    // length 300 gets 9 segments and ends at 301 characters. The first segment already lies under
    // a regular file, so no folder on the path can be created.
    QString path = file;
    while (path.size() < length)
        path += QStringLiteral("/a-folder-that-cannot-be-made");
    return path;
}

void setArchivePath(const QString &path)
{
    // Uses the same organisation and application names that the window reads. An empty path
    // removes the key so the default archive location applies again, and sync() writes the change
    // out at once.
    QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
    if (path.isEmpty())
        settings.remove(QStringLiteral("Archive/Path"));
    else
        settings.setValue(QStringLiteral("Archive/Path"), path);
    settings.sync();
}

// Clicking "Read Datalog(s)" has to run the whole unpaced download before it returns. The
// instrument is destroyed when the lambda ends, and callers check the status list right after.
const WindowAction wholeDownload = [](WindowRig &rig, TempSettings &settings) {
    const auto sim = instrumentOnCom1(rig, settings, unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
    rig->b_readDatalog->click();
};

// "Cancel" as soon as the listing is announced; the instrument falls silent on the way.
const WindowAction cancelledDownload = [](WindowRig &rig, TempSettings &settings) {
    SimScenario scenario = unpaced(scenarioFile(QStringLiteral("two-files.txt")));
    scenario.silentFromLine = 5;
    const auto sim = instrumentOnCom1(rig, settings, scenario);
    bool clicked = false;
    // The lambda runs on every row added to the status list. It clicks only once: when the button
    // has turned into "Cancel" and a "Retrieving" line is shown. The `clicked` flag blocks a
    // second click that would start a new download. The window is the connection's context, so the
    // connection cannot outlive it.
    const QMetaObject::Connection cancel = QObject::connect(rig->List1->model(), &QAbstractItemModel::rowsInserted, rig.window.get(), [&] {
        if (!clicked && rig->b_readDatalog->text() == QStringLiteral("Cancel")
            && !rig->List1->findItems(QStringLiteral("Retrieving"), Qt::MatchStartsWith).isEmpty()) {
            clicked = true;
            rig->b_readDatalog->click();
        }
    });
    rig->b_readDatalog->click();
    // Disconnected once the outer click returns, so later actions on the same rig are not
    // cancelled.
    QObject::disconnect(cancel);
};

const WindowAction syncOnAMissingPort = [](WindowRig &rig, TempSettings &settings) {
    // No simulated instrument is created. COM1 points at a device path that does not exist, so
    // "Sync LoftReader" fails when it opens the port.
    settings.mapCom(1, QStringLiteral("/dev/lmrk-no-such-port"));
    rig->link().setPort(lmrk::link::loadPortSetting(lmrk::settings::UserSettings()));
    rig->Command1->click();
};

const WindowAction wholeSync = [](WindowRig &rig, TempSettings &settings) {
    // An unpaced instrument with the default scenario, used for a clock sync that succeeds.
    const auto sim = instrumentOnCom1(rig, settings, unpaced({}));
    rig->Command1->click();
};

// A whole download that the archive cannot take: its folder cannot be made.
const WindowAction downloadTheArchiveCannotTake = [](WindowRig &rig, TempSettings &settings) {
    // Creates a regular file named "blocker" in the temporary settings folder. If the file cannot
    // be opened, QVERIFY returns from this lambda only, before the archive path is set.
    const QString blocker = QDir(settings.path()).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A path of about 300 characters under the file. The data rows expect the failure it causes to
    // fill five widths of the status bar.
    setArchivePath(unmakeableFolder(blocker, 300) + QStringLiteral("/archive.sqlite"));
    wholeDownload(rig, settings);
};

// The archive can be written again, and the window stores what waited, as its timer does.
const WindowAction archiveStoresWhatWaited = [](WindowRig &rig, TempSettings &) {
    // Resets the archive to its default place, then starts PendingSync directly instead of waiting
    // for the window's timer.
    setArchivePath({});
    QSignalSpy stored(&rig->pendingSync(), &lmrk::archive::PendingSync::finished);
    rig->pendingSync().start();
    // Waits up to 20 s for one sync to finish. The first argument of the signal is a SyncResult
    // whose `left` must be 0: nothing is still waiting.
    QVERIFY(stored.wait(20000));
    QCOMPARE(stored.constFirst().constFirst().value<lmrk::archive::SyncResult>().left, 0);
};

// The same whole download, with the archive back at its default place so it can store the result.
const WindowAction downloadTheArchiveTakes = [](WindowRig &rig, TempSettings &settings) {
    setArchivePath({});
    wholeDownload(rig, settings);
};

} // namespace

// One private test slot per behaviour; the *_data slots feed rows to the slot of the same name.
class WindowTest : public QObject
{
    Q_OBJECT

private:
    // Temporary settings shared by every test. init() clears them before each test and data row,
    // and the actions use them to map COM1 and to find the temporary folder.
    TempSettings m_settings;

    // Appends one LogFile, then `entries` entries numbered 1..entries with stamp "12:3j" and
    // reading 98.5 + j. With entries = 2 the stamps are 12:31 and 12:32 and the readings 99.5 and
    // 100.5, as doubleClickShowsTheFileEntries expects. Entries go with the file added just before
    // them, so the order of calls matters.
    static void addFile(LogStore &store, qint16 number, const QString &date, int entries)
    {
        LogFile &file = store.addFile();
        file.FileNr = number;
        file.LoggedOn = date;
        for (int j = 1; j <= entries; ++j) {
            LogEntry &entry = store.addEntry();
            entry.Nr = qint16(j);
            entry.Stamp = QStringLiteral("12:3%1").arg(j);
            entry.Reading = 98.5f + j;
        }
    }

    // The middle of a line, or for row -1 a point below the last line.
    static QPoint pointOf(ListBox *list, int row)
    {
        // For row -1 the point is 5 px from the left and 5 px above the bottom of the viewport. It
        // lies below the last line only while the lines do not fill the view;
        // clickBelowTheLastLineKeepsTheView checks this with indexAt.
        const QRect rect = row < 0 ? QRect(5, list->viewport()->height() - 5, 1, 1) : list->visualRect(list->model()->index(row, 0));
        return rect.center();
    }

    // Mouse events through the window system, as a person's clicks come: a double-click
    // is a press, a release, a second press that is also a double-click, and a release.
    static void mouseOnRow(QTest::MouseAction action, ListBox *list, int row)
    {
        // The event goes to the top-level QWindow at the row's point, mapped from viewport
        // coordinates. It therefore takes the same path through the application as real mouse
        // input. The window must be shown, or it has no window handle to receive the event.
        QWidget *top = list->window();
        QVERIFY(top->isVisible());
        QTest::mouseEvent(action, top->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(top, pointOf(list, row)));
    }

    static void doubleClickRow(ListBox *list, int row)
    {
        mouseOnRow(QTest::MouseDClick, list, row);
    }

    // The controls below the status bar are whole: the central area has the original's
    // size, and the window shows every pixel of "Read Datalog(s)" and the progress bar.
    static void controlsAreWhole(LMRK &window)
    {
        // Runs the pending layout requests so the geometries below are current.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // At 96 DPI one pixel is 15 twips, so the expected central area is 612 × 429 px, the size
        // layoutAt96Dpi checks.
        QCOMPARE(window.centralWidget()->size(), QSize(window.twips(9180), window.twips(6435)));
        for (QWidget *control : std::initializer_list<QWidget *>{window.b_readDatalog, window.ProgressBar1}) {
            // No sibling covers any part of the control, and the control must not overlap the
            // status bar.
            QCOMPARE(control->visibleRegion(), QRegion(control->rect()));
            const QRect at(control->mapTo(&window, QPoint(0, 0)), control->size());
            QVERIFY(!window.statusBar()->geometry().intersects(at));
            // Compares the pixels the window shows at the control's place with the control drawn
            // alone on the window's background colour. Copying the device pixel ratio makes both
            // images cover the same area at scale factor 2, and converting both to RGB32 lets them
            // be compared.
            const QImage shown = window.grab(at).toImage().convertToFormat(QImage::Format_RGB32);
            QImage alone(shown.size(), QImage::Format_RGB32);
            alone.setDevicePixelRatio(shown.devicePixelRatio());
            alone.fill(window.palette().color(QPalette::Window));
            control->render(&alone, QPoint(), QRegion(), QWidget::DrawChildren);
            QVERIFY2(shown == alone, control->metaObject()->className());
        }
    }

private slots:
    void initTestCase()
    {
        // Before the handler that keeps lines for Copy Diagnostics, as a terminal is.
        testLogHandler = qInstallMessageHandler(recordPrinted);
        // Keeps up to 200 recent lines for Copy Diagnostics. aboutAndDiagnostics installs it again
        // with 3, and diagnosticsHoldTheLastDownload with 200.
        lmrk::window::recentLog::install(200);
    }

    // Runs before every test function and every data row, so no setting leaks between rows.
    void init() { m_settings.clear(); }

    void captionFromTheVersion()
    {
        WindowRig rig;
        QCOMPARE(rig->windowTitle(), QStringLiteral("Loftmere Handheld v.1.0.24"));
    }

    void layoutInTwips_data()
    {
        // Rectangles in twips relative to each control's parent. lHeaders and LData are in
        // Frame1's coordinates and List1 in Frame2's, as the containment checks in
        // controlsTakeTheRoomOfALargerWindow show.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("lSerial") << "lSerial" << QRect(240, 240, 2775, 615);
        QTest::newRow("Frame3") << "Frame3" << QRect(3840, 120, 5175, 855);
        QTest::newRow("lDate") << "lDate" << QRect(240, 360, 1455, 375);
        QTest::newRow("lTime") << "lTime" << QRect(1800, 360, 1575, 375);
        QTest::newRow("Command1") << "Command1" << QRect(3480, 240, 1575, 495);
        QTest::newRow("Frame1") << "Frame1" << QRect(240, 1080, 4935, 4455);
        QTest::newRow("lHeaders") << "lHeaders" << QRect(120, 360, 2655, 3765);
        QTest::newRow("LData") << "LData" << QRect(2880, 360, 1935, 3765);
        QTest::newRow("Frame2") << "Frame2" << QRect(5280, 1080, 3735, 4455);
        QTest::newRow("List1") << "List1" << QRect(120, 480, 3495, 3570);
        QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(120, 5640, 6855, 615);
        QTest::newRow("b_readDatalog") << "b_readDatalog" << QRect(7080, 5640, 1695, 615);
    }
    void layoutInTwips()
    {
        QFETCH(QString, control);
        QFETCH(QRect, twips);
        WindowRig rig;
        const QMap<QString, QWidget *> controls{
            {"lSerial", rig->lSerial}, {"Frame3", rig->Frame3}, {"lDate", rig->lDate}, {"lTime", rig->lTime},
            {"Command1", rig->Command1}, {"Frame1", rig->Frame1}, {"lHeaders", rig->lHeaders}, {"LData", rig->LData},
            {"Frame2", rig->Frame2}, {"List1", rig->List1}, {"ProgressBar1", rig->ProgressBar1},
            {"b_readDatalog", rig->b_readDatalog}};
        // Each value is converted on its own. At 96 DPI, lSerial's (240, 240, 2775, 615) becomes
        // (16, 16, 185, 41), the rectangle layoutAt96Dpi checks.
        const QRect expected(rig->twips(twips.x()), rig->twips(twips.y()), rig->twips(twips.width()), rig->twips(twips.height()));
        QCOMPARE(controls.value(control)->geometry(), expected);
        // The window is made smaller than its layout, and no control may move or shrink.
        rig->resize(300, 200); // the controls keep their place whatever the window's size
        QCOMPARE(controls.value(control)->geometry(), expected);
    }

    // Every expected pixel value here is the twips value divided by 15. Other DPIs give other
    // values, so the test is skipped there.
    void layoutAt96Dpi()
    {
        WindowRig rig;
        if (rig->logicalDpiX() != 96)
            QSKIP("this screen is not at 96 DPI");
        QCOMPARE(rig->lSerial->geometry(), QRect(16, 16, 185, 41));
        QCOMPARE(rig->b_readDatalog->pos(), QPoint(472, 376));
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        // The size of the central area is only checked once the window is shown and exposed.
        QCOMPARE(rig->centralWidget()->size(), QSize(612, 429));
    }

    // Made larger, the lists take the room and the progress bar and "Read Datalog(s)"
    // stay at the bottom; made as small as it was, every control is where it was.
    void controlsTakeTheRoomOfALargerWindow_data()
    {
        // Each flag says how the control must change when the window grows by 400 × 250 px.
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("movesRight");
        QTest::addColumn<bool>("movesDown");
        QTest::addColumn<bool>("growsWide");
        QTest::addColumn<bool>("growsTall");
        QTest::newRow("lSerial") << "lSerial" << false << false << false << false;
        QTest::newRow("Frame3") << "Frame3" << true << false << false << false;
        QTest::newRow("Command1") << "Command1" << false << false << false << false;
        QTest::newRow("Frame1") << "Frame1" << false << false << true << true;
        QTest::newRow("lHeaders") << "lHeaders" << false << false << true << true;
        QTest::newRow("LData") << "LData" << true << false << true << true;
        QTest::newRow("Frame2") << "Frame2" << true << false << true << true;
        QTest::newRow("List1") << "List1" << false << false << true << true;
        QTest::newRow("ProgressBar1") << "ProgressBar1" << false << true << true << false;
        QTest::newRow("b_readDatalog") << "b_readDatalog" << true << true << false << false;
    }
    void controlsTakeTheRoomOfALargerWindow()
    {
        QFETCH(QString, control);
        QFETCH(bool, movesRight);
        QFETCH(bool, movesDown);
        QFETCH(bool, growsWide);
        QFETCH(bool, growsTall);
        WindowRig rig;
        const QMap<QString, QWidget *> controls{
            {"lSerial", rig->lSerial}, {"Frame3", rig->Frame3}, {"Command1", rig->Command1}, {"Frame1", rig->Frame1},
            {"lHeaders", rig->lHeaders}, {"LData", rig->LData}, {"Frame2", rig->Frame2}, {"List1", rig->List1},
            {"ProgressBar1", rig->ProgressBar1}, {"b_readDatalog", rig->b_readDatalog}};
        QWidget *widget = controls.value(control);
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        // The size and geometry are recorded after the window is exposed, so the reference is the
        // size the window really opened at.
        const QSize original = rig->size();
        const QRect before = widget->geometry();
        // The distance from the button's bottom-right corner to the central area's bottom-right
        // corner. It must not change when the window grows, which keeps the button pinned to that
        // corner.
        const QPoint cornerGap = rig->centralWidget()->rect().bottomRight() - rig->b_readDatalog->geometry().bottomRight();

        rig->resize(original + QSize(400, 250));
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The central area takes all of the growth, so the menu bar and the status bar keep their
        // heights.
        QCOMPARE(rig->centralWidget()->size(), rig->originalClientSize() + QSize(400, 250));
        const QRect after = widget->geometry();
        QCOMPARE(after.x() > before.x(), movesRight);
        QCOMPARE(after.y() > before.y(), movesDown);
        QCOMPARE(after.width() > before.width(), growsWide);
        QCOMPARE(after.height() > before.height(), growsTall);
        // Controls that do not move or widen must keep their exact x and width. The vertical edges
        // are only checked through the flags above.
        if (!movesRight)
            QCOMPARE(after.x(), before.x());
        if (!growsWide)
            QCOMPARE(after.width(), before.width());
        // The controls share the room without overlapping, and "Read Datalog(s)" keeps its
        // corner.
        QCOMPARE(rig->centralWidget()->rect().bottomRight() - rig->b_readDatalog->geometry().bottomRight(), cornerGap);
        // The growth must not make the frames, the lists, the progress bar or the button overlap.
        // Frame3's right edge stays lined up with Frame2's.
        QVERIFY(rig->Frame1->geometry().right() < rig->Frame2->geometry().left());
        QVERIFY(rig->lHeaders->geometry().right() < rig->LData->geometry().left());
        QVERIFY(rig->Frame1->rect().contains(rig->LData->geometry()));
        QVERIFY(rig->Frame2->rect().contains(rig->List1->geometry()));
        QVERIFY(rig->Frame2->geometry().bottom() < rig->ProgressBar1->geometry().top());
        QVERIFY(rig->ProgressBar1->geometry().right() < rig->b_readDatalog->geometry().left());
        QCOMPARE(rig->Frame3->geometry().right(), rig->Frame2->geometry().right());

        // Shrinking back must restore the exact geometry, and the controls must again be fully
        // shown.
        rig->resize(original);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(widget->geometry(), before);
        controlsAreWhole(*rig);
    }

    // The size the window was left at is the size it opens at; one smaller than the
    // original's would cut its controls, and it opens at the original's.
    void sizeIsRemembered_data()
    {
        QTest::addColumn<QSize>("grown");
        QTest::addColumn<QSize>("expectedGrowth");
        QTest::newRow("larger") << QSize(300, 200) << QSize(300, 200);
        QTest::newRow("wider only") << QSize(120, 0) << QSize(120, 0);
        // A smaller size is not kept: the reopened window opens at the first window's size, so its
        // growth is 0 × 0.
        QTest::newRow("smaller") << QSize(-100, -80) << QSize(0, 0);
    }
    void sizeIsRemembered()
    {
        QFETCH(QSize, grown);
        QFETCH(QSize, expectedGrowth);
        QSize original;
        {
            // The first window lives in its own scope, so it closes and is destroyed before the
            // second one opens. The size therefore has to persist through the settings, which
            // init() only clears at the start of the test.
            WindowRig rig;
            original = rig->size();
            rig->show();
            QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
            rig->resize(original + grown);
            QVERIFY(rig->close());
        }
        WindowRig reopened;
        QCOMPARE(reopened->size(), original + expectedGrowth);
        reopened->show();
        QVERIFY(QTest::qWaitForWindowExposed(reopened.window.get()));
        QCOMPARE(reopened->centralWidget()->size(), reopened->originalClientSize() + expectedGrowth);
    }

    // A file's line is read whole at the original's size, where it may not fit: its
    // tooltip has it.
    void fileLinesReadWholeAtTheOriginalSize()
    {
        WindowRig rig;
        // The header lines pad the date with trailing spaces, so both sides are trimmed before
        // they are compared.
        addFile(rig->store(), 1, QStringLiteral("02.02.2006"), 1);
        addFile(rig->store(), 12, QStringLiteral("28.12.2006"), 1);
        rig->Update_Datalogs();
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        for (int row = 0; row < rig->lHeaders->count(); ++row) {
            QListWidgetItem *line = rig->lHeaders->item(row);
            const QString whole = line->text().trimmed();
            const QPoint at = rig->lHeaders->visualItemRect(line).center();
            // Sends the tooltip event synchronously, so QToolTip::text() is set as soon as
            // sendEvent returns.
            QHelpEvent help(QEvent::ToolTip, at, rig->lHeaders->viewport()->mapToGlobal(at));
            QApplication::sendEvent(rig->lHeaders->viewport(), &help);
            QTextDocument tip;
            // Read through QTextDocument, so the tooltip's rich text comes back as plain text
            // before the comparison.
            tip.setHtml(QToolTip::text());
            QCOMPARE(tip.toPlainText().trimmed(), whole);
        }
    }

    void captionsAndInitialTexts()
    {
        WindowRig rig;
        QCOMPARE(rig->lSerial->text(), QStringLiteral("Serial"));
        QCOMPARE(rig->Frame3->title(), QStringLiteral("PC Time and Date"));
        QCOMPARE(rig->Frame1->title(), QStringLiteral("Data File Information"));
        QCOMPARE(rig->Frame2->title(), QStringLiteral("Transfer Status"));
        QCOMPARE(rig->Command1->text(), QStringLiteral("Sync LoftReader"));
        QCOMPARE(rig->b_readDatalog->text(), QStringLiteral("Read Datalog(s)"));
        QCOMPARE(rig->ProgressBar1->minimum(), 0);
        QCOMPARE(rig->ProgressBar1->maximum(), 100);
        QCOMPARE(rig->lSerial->font().pointSizeF(), 24.0);
        QCOMPARE(rig->lTime->font().pointSizeF(), 13.5);
        // Plain text makes the labels show markup characters in a serial, date or time as they
        // are, without interpreting them.
        for (QLabel *label : {rig->lSerial, rig->lDate, rig->lTime})
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(rig->lHeaders->count() + rig->LData->count() + rig->List1->count(), 0);
        // With auto-default off, neither button becomes the default button that Enter would press.
        QVERIFY(!rig->b_readDatalog->autoDefault() && !rig->Command1->autoDefault());
    }

    // The captions, and the texts the labels show, fit inside their controls (also at the
    // scale factor of 2 this suite runs at once more).
    void textsFitTheirControls()
    {
        WindowRig rig;
        // Fills the date and time labels from the fake clock, and sets a sample serial so the
        // labels hold realistic text.
        rig->Timer1_Timer();
        rig->showSerial(QStringLiteral("LR-04711"));
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        for (QLabel *label : {rig->lSerial, rig->lDate, rig->lTime}) {
            const QFontMetrics metrics = label->fontMetrics();
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(), qPrintable(label->text()));
            QVERIFY2(metrics.height() <= label->contentsRect().height(), qPrintable(label->text()));
        }
        for (QPushButton *button : {rig->Command1, rig->b_readDatalog}) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // The style's content rectangle is the room a button's text actually gets inside its
            // frame.
            const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= room.width(), qPrintable(button->text()));
        }
        for (QGroupBox *frame : {rig->Frame1, rig->Frame2, rig->Frame3}) {
            // Builds the option much as QGroupBox does when it paints, so the style returns the
            // title's real rectangle.
            QStyleOptionGroupBox option;
            option.initFrom(frame);
            option.text = frame->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            option.lineWidth = 1;
            option.textAlignment = frame->alignment();
            const QRect title = frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
            QVERIFY2(frame->rect().contains(title), qPrintable(frame->title()));
        }
    }

    void menusInOrderWithoutShortcuts()
    {
        WindowRig rig;
        QStringList seen;
        // Every top-level action is expected to own a menu.
        for (QAction *menu : rig->menuBar()->actions()) {
            seen << menu->text();
            for (QAction *item : menu->menu()->actions()) {
                seen << QStringLiteral("  ") + item->text();
                QVERIFY(item->shortcut().isEmpty());
                // Log Statistics waits for a log to be loaded.
                QCOMPARE(item->isEnabled(), item != rig->statisticsAction());
            }
        }
        QCOMPARE(seen, (QStringList{"File", "  Open...", "  Save...", "  Export CSV...", "  Export PDF...", "  Settings", "  Choose Port...", "  Exit", "Data",
                                    "  Copy Current Log", "  Copy All Logs", "  Plot Current Log", "  Log Statistics", "  Archive...",
                                    "Help", "  About LMRK", "  Copy Diagnostics"}));
        // No '&' anywhere, so no menu text carries a mnemonic marker.
        QVERIFY(!seen.join(QString()).contains(QLatin1Char('&')));
    }

    // Help, About LMRK and Copy Diagnostics: what a bug report needs, as plain text.
    void aboutAndDiagnostics()
    {
        // Keeps only 3 lines, so of the four "drained" warnings below only 2, 3 and 4 survive.
        lmrk::window::recentLog::install(3);
        m_settings.mapCom(1, QStringLiteral("/dev/ttyUSB0"));
        WindowRig rig;
        // The fake port list decides the "Ports found:" line.
        rig.ports.ports = {samples::ftdiAdapter()};
        const QString settingsFile = lmrk::settings::UserSettings().fileName();
        QVERIFY(settingsFile.startsWith(m_settings.path()));
        const QString archive = QDir(m_settings.path()).filePath(QStringLiteral("data/LMRK/archive.sqlite"));
        // Combines the runtime Qt version from qVersion() with the version Qt was built with, the
        // settings file, the mapped port and the default archive path.
        const QString about = QStringLiteral("LMRK 1.0.24\n"
                                             "Downloads the data logs of a LoftReader handheld over its serial line.\n"
                                             "Qt %1 (built with %2)\n"
                                             "Settings file: %3\n"
                                             "Port: COM1 (/dev/ttyUSB0)\n"
                                             "Archive: %4\n"
                                             "Licence: proprietary, all rights reserved\n")
                                  .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR), settingsFile, archive);
        rig->aboutAction()->trigger();
        // The fake dialogs record each message box as "title|text".
        QCOMPARE(rig.dialogs.messages, QStringList{"About LMRK|" + about});

        const QLoggingCategory link("lmrk.link");
        const QLoggingCategory other("qt.other");
        for (int i = 1; i <= 4; ++i)
            qCWarning(link) << "drained" << i << "bytes";
        // Its category is not lmrk.*, so it is kept out of the "Last log lines" section.
        qCWarning(other) << "not ours";
        rig->diagnosticsAction()->trigger();
        const QString copied = WindowRig::clipboardText();
        // The diagnostics text repeats the About text, then adds a platform line, the ports found
        // and the kept log lines, and it ends with the last kept line.
        QVERIFY2(copied.startsWith(about + QStringLiteral("Platform: ")), qPrintable(copied));
        QVERIFY2(copied.contains(QStringLiteral("\n\nPorts found:\n/dev/ttyUSB0, FT232R USB UART, 0403:6001\n\n"
                                                "Last log lines (lmrk.*):\n"
                                                "lmrk.link: warning: drained 2 bytes\n"
                                                "lmrk.link: warning: drained 3 bytes\n"
                                                "lmrk.link: warning: drained 4 bytes\n")),
                 qPrintable(copied));
        QVERIFY(copied.endsWith(QStringLiteral("drained 4 bytes\n")));
        // The last message box confirms the copy.
        QCOMPARE(rig.dialogs.messages.constLast(), QStringLiteral("LMRK|Copied to Clipboard"));
    }

    // A failure can be read in full: the line's tooltip, and the status bar below the
    // controls until a download succeeds.
    void failuresReadableInFull()
    {
        // A port path long enough that the status list's line cannot show all of it.
        m_settings.mapCom(1, QStringLiteral("/dev/lmrk-no-such-port-with-a-long-name-that-the-status-list-cuts-off"));
        WindowRig rig;
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        const QRect before = rig->b_readDatalog->geometry();
        rig->b_readDatalog->click();
        const QStringList status = WindowRig::lines(rig->List1);
        // If no line matches, indexOf returns -1 and value(-1) gives an empty string, so the check
        // below fails and prints the whole status list.
        const QString failure = status.value(status.indexOf(QRegularExpression(QStringLiteral("Data transfer error: .*"))));
        QVERIFY2(failure.contains(QStringLiteral("lmrk-no-such-port-with-a-long-name")), qPrintable(status.join(QLatin1Char('\n'))));
        QCOMPARE(rig->lastFailure()->text(), failure);
        QCOMPARE(rig->lastFailure()->line()->textFormat(), Qt::PlainText);
        QVERIFY(rig->lastFailure()->line()->isVisible());
        // The status bar lies below the central area, and the failure does not move "Read
        // Datalog(s)".
        QVERIFY(rig->statusBar()->geometry().top() >= rig->centralWidget()->geometry().bottom());
        QCOMPARE(rig->b_readDatalog->geometry(), before);

        for (int row = 0; row < rig->List1->count(); ++row) {
            QListWidgetItem *line = rig->List1->item(row);
            const QPoint at = rig->List1->visualItemRect(line).center();
            QHelpEvent help(QEvent::ToolTip, at, rig->List1->viewport()->mapToGlobal(at));
            QApplication::sendEvent(rig->List1->viewport(), &help);
            QTextDocument tip;
            tip.setHtml(QToolTip::text());
            // Unlike the file lines, the status lines' tooltips are compared without trimming.
            QCOMPARE(tip.toPlainText(), line->text());
        }

        // A download that succeeds takes it away.
        DownloadRig download(m_settings, unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
        rig->link().setPort(lmrk::link::loadPortSetting(lmrk::settings::UserSettings()));
        rig->b_readDatalog->click();
        QVERIFY(WindowRig::lines(rig->List1).contains(QStringLiteral("2 files downloaded.")));
        QCOMPARE(rig->lastFailure()->text(), QString());
    }

    // However long the failure the status bar shows, it takes one line: the controls above
    // it stay whole, and the whole text is in its tooltip and behind "Details".
    void controlsStayWholeWhateverTheFailure_data()
    {
        QTest::addColumn<WindowAction>("fail");
        // The failure must be wider than (lines − 1) status-bar widths. With 5, that means wider
        // than four widths; with 1, any text that is not empty.
        QTest::addColumn<int>("lines"); // the failure's length, in lines as wide as the status bar
        QTest::newRow("one line: a download cancelled") << cancelledDownload << 1;
        QTest::newRow("two lines: a clock sync on a port that is not there") << syncOnAMissingPort << 2;
        QTest::newRow("five lines: an archive that cannot be made") << downloadTheArchiveCannotTake << 5;
    }
    void controlsStayWholeWhateverTheFailure()
    {
        QFETCH(WindowAction, fail);
        QFETCH(int, lines);
        WindowRig rig;
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        controlsAreWhole(*rig);
        // controlsAreWhole is a helper, and a failed check inside it returns only from the helper,
        // so the test stops here instead of going on.
        if (QTest::currentTestFailed())
            return;

        fail(rig, m_settings);
        const QString failure = rig->lastFailure()->text();
        QVERIFY(!failure.isEmpty());
        // Shows that each row's action really produces a failure of the stated length.
        QVERIFY2(rig->lastFailure()->fontMetrics().horizontalAdvance(failure) > (lines - 1) * rig->statusBar()->width(), qPrintable(failure));
        controlsAreWhole(*rig);
        if (QTest::currentTestFailed())
            return;

        QLabel *line = rig->lastFailure()->line();
        // The status bar's line fits inside its label. The tooltip and the Details message box
        // carry the whole failure.
        QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width());
        QTextDocument tip;
        tip.setHtml(line->toolTip());
        QCOMPARE(tip.toPlainText(), failure);
        rig->lastFailure()->detailsButton()->click();
        QCOMPARE(rig.dialogs.messages, QStringList{QStringLiteral("LMRK|") + failure});
        // The Details message box is opened over the main window.
        QCOMPARE(rig.dialogs.over, QList<QWidget *>{rig.window.get()});
    }

    // A failure stays in the status bar until the same kind of action succeeds: a download
    // that came whole, a clock sync, the archive storing the downloads that waited.
    void failureGoesWhenItsKindSucceeds_data()
    {
        QTest::addColumn<WindowAction>("fail");
        QTest::addColumn<WindowAction>("then");
        QTest::addColumn<bool>("goes");
        // The rows show that each kind of failure stays until an action of the same kind succeeds.
        // A successful download does not clear a sync failure, and a sync does not clear a
        // download failure.
        QTest::newRow("download, then a whole download") << cancelledDownload << wholeDownload << true;
        QTest::newRow("clock sync, then a clock sync") << syncOnAMissingPort << wholeSync << true;
        QTest::newRow("archive, then it stores what waited") << downloadTheArchiveCannotTake << archiveStoresWhatWaited << true;
        QTest::newRow("archive, then a download it takes") << downloadTheArchiveCannotTake << downloadTheArchiveTakes << true;
        QTest::newRow("download, then a clock sync") << cancelledDownload << wholeSync << false;
        QTest::newRow("clock sync, then a whole download") << syncOnAMissingPort << wholeDownload << false;
    }
    void failureGoesWhenItsKindSucceeds()
    {
        QFETCH(WindowAction, fail);
        QFETCH(WindowAction, then);
        QFETCH(bool, goes);
        WindowRig rig;
        rig->show();
        fail(rig, m_settings);
        const QString failure = rig->lastFailure()->text();
        QVERIFY(!failure.isEmpty());
        then(rig, m_settings);
        // A failure that goes leaves the stored text and the line empty and hides Details. A
        // failure that stays keeps all of them.
        QCOMPARE(rig->lastFailure()->text(), goes ? QString() : failure);
        QCOMPARE(rig->lastFailure()->detailsButton()->isVisible(), !goes);
        QCOMPARE(rig->lastFailure()->line()->text().isEmpty(), goes);
    }

    void failureDismissed()
    {
        WindowRig rig;
        rig->show();
        // The window must be active, or key clicks and focus changes do not reach its widgets.
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        syncOnAMissingPort(rig, m_settings);
        QVERIFY(!rig->lastFailure()->text().isEmpty());
        // The keyboard reaches the failure's buttons after the original's controls.
        rig->Command1->setFocus();
        // While a failure is shown, Tab from Command1 reaches Details. Without a failure,
        // focusOrder shows that it reaches "Read Datalog(s)".
        QTest::keyClick(rig->Command1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), rig->lastFailure()->detailsButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), rig->lastFailure()->dismissButton());
        // Space presses the focused Dismiss button, which clears the text, the line and its
        // tooltip and hides both buttons.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(rig->lastFailure()->text(), QString());
        QCOMPARE(rig->lastFailure()->line()->text(), QString());
        QCOMPARE(rig->lastFailure()->line()->toolTip(), QString());
        QVERIFY(!rig->lastFailure()->detailsButton()->isVisible() && !rig->lastFailure()->dismissButton()->isVisible());
    }

    // The window names the download the archive kept, as lmrk-cli does.
    void archivedDownloadIsNamed()
    {
        WindowRig rig;
        wholeDownload(rig, m_settings);
        // DownloadRig supplies the line that is expected for the archived download.
        const QString archived = DownloadRig::archivedLine();
        QVERIFY(archived.startsWith(QStringLiteral("Archived as download ")));
        const QStringList status = WindowRig::lines(rig->List1);
        // The archive line comes last, right after "Ready".
        QCOMPARE(status.mid(status.size() - 2), (QStringList{QStringLiteral("Ready"), archived}));

        downloadTheArchiveCannotTake(rig, m_settings);
        // The first download's archive line would still be in the list, so this passes only if the
        // second download empties the status list when it starts.
        QVERIFY(!WindowRig::lines(rig->List1).join(QLatin1Char('\n')).contains(QStringLiteral("Archived as")));
    }

    // Copy Diagnostics holds what the link and the exchange logged of a download that
    // failed, which the logging rules do not print; nothing more is printed than before.
    void diagnosticsHoldTheLastDownload_data()
    {
        QTest::addColumn<WindowAction>("download");
        // Each string is the start of a line, and the lines must appear in this order after the
        // heading.
        QTest::addColumn<QStringList>("logged"); // lines that start so, in this order
        QTest::newRow("cancelled") << cancelledDownload
                                   << QStringList{"lmrk.link: debug: sent \"=\\r\\n\"",
                                                  "lmrk.exchanges: debug: download ended: \"Interrupted: Cancelled by the user\""};
        QTest::newRow("cut short") << WindowAction([](WindowRig &rig, TempSettings &settings) {
            SimScenario scenario = unpaced(scenarioFile(QStringLiteral("two-files.txt")));
            scenario.hangUpAfterLine = 3;
            const auto sim = instrumentOnCom1(rig, settings, scenario);
            rig->b_readDatalog->click();
        }) << QStringList{"lmrk.link: debug: line failed:", "lmrk.exchanges: debug: download ended: \"Cut short: "};
        QTest::newRow("port not there") << WindowAction([](WindowRig &rig, TempSettings &settings) {
            settings.mapCom(1, QStringLiteral("/dev/lmrk-no-such-port"));
            rig->link().setPort(lmrk::link::loadPortSetting(lmrk::settings::UserSettings()));
            rig->b_readDatalog->click();
        }) << QStringList{"lmrk.link: debug: could not open \"/dev/lmrk-no-such-port\" as \"COM1\""};
    }
    void diagnosticsHoldTheLastDownload()
    {
        QFETCH(WindowAction, download);
        QFETCH(QStringList, logged);
        // Reinstalled with 200 lines, so the 3-line limit from aboutAndDiagnostics cannot drop the
        // lines looked for here.
        lmrk::window::recentLog::install(200);
        // Cleared so only what this row's download prints is counted.
        printedOwnMessages().clear();
        WindowRig rig;
        download(rig, m_settings);
        rig->diagnosticsAction()->trigger();
        const QString copied = WindowRig::clipboardText();
        const QString heading = QStringLiteral("\nLast log lines (lmrk.*):\n");
        QVERIFY(copied.contains(heading));
        const QStringList lines = copied.mid(copied.indexOf(heading) + heading.size()).split(QLatin1Char('\n'));
        auto line = lines.cbegin();
        for (const QString &start : logged) {
            // Each search starts where the previous one matched, which makes the list's order
            // count.
            line = std::find_if(line, lines.cend(), [&](const QString &l) { return l.startsWith(start); });
            QVERIFY2(line != lines.cend(), qPrintable(start + QStringLiteral(" not among:\n") + lines.join(QLatin1Char('\n'))));
        }
        // The rules print none of it, as before.
        QCOMPARE(printedOwnMessages(), QStringList());
    }

    // Where the archive's count of downloads not yet stored goes.
    void pendingDownloadsInTheStatusBar()
    {
        WindowRig rig;
        rig->show();
        // The label stays hidden while no download waits.
        QVERIFY(!rig->pendingDownloads()->isVisible());
        rig->showPendingDownloads(3);
        QCOMPARE(rig->pendingDownloads()->text(), QStringLiteral("3 downloads wait for the archive"));
        QVERIFY(rig->pendingDownloads()->isVisible());
        rig->showPendingDownloads(1);
        // The wording follows the count: "1 download waits", "3 downloads wait". A count of 0
        // hides the label again.
        QCOMPARE(rig->pendingDownloads()->text(), QStringLiteral("1 download waits for the archive"));
        rig->showPendingDownloads(0);
        QVERIFY(!rig->pendingDownloads()->isVisible());
    }

    void focusOrder()
    {
        WindowRig rig;
        rig->show();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        // The window opens with focus on "Read Datalog(s)".
        QCOMPARE(QApplication::focusWidget(), rig->b_readDatalog);
        const QList<QWidget *> expected{rig->lHeaders, rig->LData, rig->List1, rig->Command1, rig->b_readDatalog};
        // Five Tabs visit the two file lists, the status list and both buttons, and end back at
        // "Read Datalog(s)". The labels, frames and progress bar are not in the Tab chain.
        for (QWidget *next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void clockLabelsEmptyThenTicking()
    {
        WindowRig rig;
        // Both labels are empty until the clock timer first fires.
        QCOMPARE(rig->lDate->text(), QString());
        QCOMPARE(rig->lTime->text(), QString());
        // The fake clock reads 05.03.2006 14:07:09. The date appears within 3 s, and both labels
        // are filled on the same tick.
        QTRY_COMPARE_WITH_TIMEOUT(rig->lDate->text(), QStringLiteral("05.03.2006"), 3000);
        QCOMPARE(rig->lTime->text(), QStringLiteral("14:07:09"));
        // Moving the fake clock forward by one second shows up on a later tick.
        rig.clock.time = rig.clock.time.addSecs(1);
        QTRY_COMPARE_WITH_TIMEOUT(rig->lTime->text(), QStringLiteral("14:07:10"), 3000);
    }

    void clockUsesTheUsersTimeSeparator()
    {
        // The Finnish locale uses '.' as its time separator, so the time reads 14.07.09. The date
        // keeps its fixed dd.MM.yyyy form.
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
        WindowRig rig;
        rig->Timer1_Timer();
        // Restored straight after the call, so later tests run under the C locale even if a check
        // below fails.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(rig->lTime->text(), QStringLiteral("14.07.09"));
        QCOMPARE(rig->lDate->text(), QStringLiteral("05.03.2006"));
    }

    void statusListOperations()
    {
        WindowRig rig;
        rig->AddStatus(QStringLiteral("one"));
        // Markup is kept as literal text in the list.
        rig->AddStatus(QStringLiteral("<b>two</b>"));
        // Added lines reach the list later, so nothing is current yet.
        QCOMPARE(rig->List1->currentRow(), -1);
        rig->ScrollStatus();
        // Once the lines arrive, ScrollStatus selects and makes current the last line that was
        // there when it was called.
        QTRY_COMPARE(rig->List1->currentRow(), 1); // lines streamed in reach the list by themselves
        QVERIFY(rig->List1->item(1)->isSelected());
        QCOMPARE(WindowRig::lines(rig->List1), (QStringList{"one", "<b>two</b>"}));
        rig->AddStatus(QStringLiteral("three"));
        QCOMPARE(WindowRig::lines(rig->List1).size(), 3);
        QCOMPARE(rig->List1->currentRow(), 1); // a line added after the scroll is not selected
        rig->ClearStatus();
        QCOMPARE(rig->List1->count(), 0);
        rig->AddStatus(QStringLiteral("after"));
        // ClearStatus also drops lines that were added but had not reached the list yet, so
        // "after" never appears.
        rig->ClearStatus(); // also what had not reached the list yet
        QCOMPARE(WindowRig::lines(rig->List1), QStringList());
    }

    void scrolledStatusLineComesIntoView()
    {
        WindowRig rig;
        rig->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        // Each line is followed by a scroll, so the scroll bar has to follow the last line to the
        // bottom.
        for (int i = 0; i < 300; ++i) {
            rig->AddStatus(QStringLiteral("line %1").arg(i));
            rig->ScrollStatus();
        }
        QTRY_COMPARE(rig->List1->currentRow(), 299);
        QScrollBar *bar = rig->List1->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        QVERIFY(rig->List1->viewport()->rect().intersects(rig->List1->visualItemRect(rig->List1->item(299))));
    }

    // The lists only: the download resets the store itself.
    void startNewDataEmptiesTheLists()
    {
        WindowRig rig;
        addFile(rig->store(), 1, QStringLiteral("01.01.2006"), 2);
        rig->SelectedFile = 1;
        rig->Update_Datalogs();
        rig->update_file(1);
        rig->AddStatus(QStringLiteral("earlier"));
        // Empties the three lists but not the store: FilesDownloaded stays 1.
        rig->Start_New_Data();
        QCOMPARE(rig->lHeaders->count() + rig->LData->count() + WindowRig::lines(rig->List1).size(), 0);
        QCOMPARE(rig->store().FilesDownloaded, 1);
    }

    void updateDatalogsWithoutFiles()
    {
        WindowRig rig;
        rig->Update_Datalogs();
        QCOMPARE(rig->lHeaders->count(), 0);
        QCOMPARE(WindowRig::lines(rig->List1), QStringList{});
    }

    void updateDatalogsWithSeveralFiles()
    {
        WindowRig rig;
        addFile(rig->store(), 3, QStringLiteral("05.03.2006"), 1);
        addFile(rig->store(), 12, QStringLiteral("06.03.2006"), 0);
        rig->lHeaders->addItem(QStringLiteral("kept"));
        // Update_Datalogs appends without clearing, so "kept" stays first. The date is padded to
        // 25 characters ("05.03.2006" plus 15 spaces), and the status list is left untouched.
        rig->Update_Datalogs();
        QCOMPARE(WindowRig::lines(rig->lHeaders),
                 (QStringList{"kept", "FileNR: 3 Date:05.03.2006               ", "FileNR: 12 Date:06.03.2006               "}));
        QCOMPARE(WindowRig::lines(rig->List1), QStringList{});
    }

    void doubleClickShowsTheFileEntries()
    {
        WindowRig rig;
        addFile(rig->store(), 3, QStringLiteral("05.03.2006"), 1);
        addFile(rig->store(), 4, QStringLiteral("06.03.2006"), 2);
        rig->Update_Datalogs();
        rig->show();
        // A double-click on the second line selects slot 2; slots count from 1.
        doubleClickRow(rig->lHeaders, 1);
        QCOMPARE(rig->SelectedFile, qint16(2));
        // Each entry line is the stamp padded to 15 characters, a tab, the reading without
        // trailing zeros, a tab and the entry number. The last entry becomes current.
        QCOMPARE(WindowRig::lines(rig->LData),
                 (QStringList{"12:31          \t99.5\t1", "12:32          \t100.5\t2"}));
        QCOMPARE(rig->LData->currentRow(), 1);
    }

    void doubleClickWithNoLineSelectedShowsSlotZero()
    {
        WindowRig rig;
        // An entry added before any file. A double-click below the lines selects slot 0, and this
        // entry is what that slot shows.
        LogEntry &early = rig->store().addEntry();
        early.Nr = 7;
        early.Stamp = QStringLiteral("12:30");
        early.Reading = 98.5f;
        // The previous contents of LData are replaced, not appended to.
        rig->LData->addItem(QStringLiteral("old"));
        rig->SelectedFile = 5;
        rig->show();
        doubleClickRow(rig->lHeaders, -1);
        QCOMPARE(rig->SelectedFile, qint16(0));
        QCOMPARE(WindowRig::lines(rig->LData), QStringList{"12:30          \t98.5\t7"});
    }

    void clickBelowTheLastLineKeepsTheView_data()
    {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("double-click") << true;
        QTest::newRow("click") << false;
    }
    void clickBelowTheLastLineKeepsTheView()
    {
        QFETCH(bool, doubleClick);
        DownloadRig d(m_settings, unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
        // A full download of the two-file scenario. Its second file holds three entries.
        d.download();
        LMRK &window = *d.rig;
        window.show();
        doubleClickRow(window.lHeaders, 1);
        const QStringList shown = WindowRig::lines(window.LData);
        QCOMPARE(shown.size(), 3);
        window.LData->setCurrentRow(0);

        // Makes sure the point really is below the last line before the click is sent.
        QVERIFY(!window.lHeaders->indexAt(pointOf(window.lHeaders, -1)).isValid());
        mouseOnRow(doubleClick ? QTest::MouseDClick : QTest::MouseClick, window.lHeaders, -1);

        // Neither a click nor a double-click below the lines changes the selected file, the
        // entries shown or the current entry.
        QCOMPARE(window.lHeaders->selectedIndex(), 1);
        QCOMPARE(window.SelectedFile, qint16(2));
        QCOMPARE(WindowRig::lines(window.LData), shown);
        QCOMPARE(window.LData->currentRow(), 0);
        window.mnuCopyCurrent->trigger();
        // Copy Current Log uses the selected slot's file number (4, not 2). Its entry lines are
        // number, stamp and reading, separated by tabs and ended with CRLF, and the text ends with
        // "Log ends" without a line break.
        QCOMPARE(WindowRig::clipboardText(), QStringLiteral("Loftmere Datalog file nr:4\r\n"
                                                           "Logged On: 06.03.2006               \r\n"
                                                           "1\t13:00          \t10\r\n"
                                                           "2\t13:01          \t11\r\n"
                                                           "3\t13:02          \t12\r\n"
                                                           "Log ends"));
    }

    void fileWithoutEntriesShowsAnEmptyView()
    {
        WindowRig rig;
        addFile(rig->store(), 3, QStringLiteral("05.03.2006"), 0);
        rig->LData->addItem(QStringLiteral("old"));
        // A file without entries empties the view.
        rig->update_file(1);
        QCOMPARE(rig->LData->count(), 0);
        // A slot past the last file also leaves the view empty.
        rig->update_file(9); // a slot this download does not have
        QCOMPARE(rig->LData->count(), 0);
    }

    void progressBarHoldsItsBounds()
    {
        WindowRig rig;
        rig->setProgressMax(2, ProgressUnit::Lines);
        rig->setProgressValue(0);
        for (int i = 0; i < 5; ++i)
            rig->advanceProgress();
        // The bar shows values only after a burst of updates, so the test waits, and flush() is
        // used below to force the display.
        QTRY_COMPARE(rig->ProgressBar1->value(), 2); // shown by itself once the burst is over
        QCOMPARE(rig->ProgressBar1->maximum(), 2);
        // A maximum of 0 would turn QProgressBar into its busy indicator, so the shown maximum
        // stays above zero.
        rig->setProgressMax(0, ProgressUnit::Lines);
        rig->ProgressBar1->flush();
        QVERIFY(rig->ProgressBar1->maximum() > 0); // never the busy animation
        QCOMPARE(rig->ProgressBar1->value(), 0);
        // With a negative maximum a step leaves the value at 0.
        rig->setProgressMax(-5, ProgressUnit::Lines);
        rig->advanceProgress();
        rig->ProgressBar1->flush();
        QCOMPARE(rig->ProgressBar1->value(), 0);
        rig->setProgressMax(10, ProgressUnit::Lines);
        // Starts from 4, so one step shows 5.
        rig->setProgressValue(4);
        rig->advanceProgress();
        rig->ProgressBar1->flush();
        QCOMPARE(rig->ProgressBar1->value(), 5);
    }

    void portSettingAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("complains");
        QTest::newRow("3") << "3" << 3 << "3" << false;
        // Rounding is half to even, so 2.5 becomes 2. A leading number is taken from text that
        // follows it, so " 4 please" gives 4.
        QTest::newRow("half to even") << "2.5" << 2 << "2" << false;
        QTest::newRow("leading number") << " 4 please" << 4 << "4" << false;
        // An empty answer counts as cancel: the port stays 1, nothing is stored and no message
        // appears.
        QTest::newRow("cancel") << "" << 1 << "" << false;
        // Text that is not a number, zero, negative values, 256 and values past 16 bits are all
        // refused with a message, and the port stays 1.
        QTest::newRow("not a number") << "abc" << 1 << "" << true;
        QTest::newRow("zero") << "0" << 1 << "" << true;
        QTest::newRow("negative") << "-3" << 1 << "" << true;
        QTest::newRow("too high") << "256" << 1 << "" << true;
        QTest::newRow("beyond 16 bits") << "99999" << 1 << "" << true;
    }
    void portSettingAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(int, port);
        QFETCH(QString, stored);
        QFETCH(bool, complains);
        WindowRig rig;
        // The fake dialogs answer the next prompt with this text.
        rig.dialogs.answers << answer;
        rig->mnuSettings->trigger();
        // Recorded as "title|label|default"; the default shown is the current port, 1.
        QCOMPARE(rig.dialogs.prompts, QStringList{"LMRK|Set COM Port number|1"});
        QCOMPARE(rig->link().portNumber(), qint16(port));
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        // "stored" is the raw text under LMRK/COM, and it is empty when a refused answer stored
        // nothing.
        QCOMPARE(settings.value(QStringLiteral("LMRK/COM")).toString(), stored);
        QCOMPARE(rig.dialogs.messages.size(), complains ? 1 : 0);
        if (complains)
            QVERIFY(rig.dialogs.messages.first().startsWith(QStringLiteral("LMRK|")));
    }

    void portLoadedAtStartUp_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("port");
        QTest::newRow("number") << "7" << 7;
        // Text that is not a number and zero both fall back to port 1 at start-up.
        QTest::newRow("not a number") << "junk" << 1;
        QTest::newRow("zero") << "0" << 1;
    }
    void portLoadedAtStartUp()
    {
        QFETCH(QString, stored);
        QFETCH(int, port);
        {
            // Written and flushed in its own scope before the window reads the settings.
            QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
            settings.setValue(QStringLiteral("LMRK/COM"), stored);
        }
        WindowRig rig;
        QCOMPARE(rig->link().portNumber(), qint16(port));
        rig.dialogs.answers << QString();
        rig->mnuSettings->trigger();
        // The prompt shows the stored text as it is, even "junk". Cancelling leaves the stored
        // value unchanged.
        QCOMPARE(rig.dialogs.prompts.first(), QStringLiteral("LMRK|Set COM Port number|") + stored);
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        QCOMPARE(settings.value(QStringLiteral("LMRK/COM")).toString(), stored);
    }
};

// QTEST_MAIN creates the application and runs every private slot in the order they are declared.
// The moc include is needed because the class is declared in this .cpp file.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
