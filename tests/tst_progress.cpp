/*
 * Tests the download progress estimate and the window's progress bar during a simulated download.
 * TransferEstimate is fed (count, milliseconds) observations after start and turns them into
 * locale-formatted count, rate and time-left texts. In the window tests, a slot on the bar's
 * valueChanged records the shown text or starts and stops a PaintCounter. The counter, an event
 * filter, counts paint events while counting is on. These counts check that the bar is painted at
 * most once per kStreamRedrawMs and that the surrounding frames are not painted at all.
 */
#include "DownloadRig.h"
#include "exchanges/TransferEstimate.h"
#include "window/RateLimiter.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QHash>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>

using lmrk::exchanges::ProgressUnit;
using lmrk::exchanges::TransferEstimate;

namespace {

// One observation: how many units were done at a given millisecond.
struct Seen
{
    int done;
    qint64 atMs;
};

// Counts the paint events each watched widget receives while it counts.
class PaintCounter : public QObject
{
public:
    void watch(QWidget *widget)
    {
        // Registers the widget with zero paints before filtering its events.
        m_paints[widget] = 0;
        widget->installEventFilter(this);
    }
    void start() { m_counting = true; }
    void stop() { m_counting = false; }
    int paints(QWidget *widget) const { return m_paints.value(widget); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Paints arriving outside start and stop are ignored. Returning false lets every event
        // reach the widget as usual.
        if (m_counting && event->type() == QEvent::Paint)
            ++m_paints[static_cast<QWidget *>(watched)];
        return false;
    }

private:
    QHash<QWidget *, int> m_paints;
    bool m_counting = false;
};

} // namespace

// Needed so QList<Seen> can be a QTest data column.
Q_DECLARE_METATYPE(QList<Seen>)

class ProgressTest : public QObject
{
    Q_OBJECT

private:
    TempSettings m_settings;

private slots:
    void estimate_data()
    {
        QTest::addColumn<int>("announced");
        QTest::addColumn<ProgressUnit>("unit");
        QTest::addColumn<QList<Seen>>("seen");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("left");
        const QLocale c = QLocale::c();
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // No rate or time left is shown until there has been progress for at least a second. In
        // the second row the first line arrives at 300 ms and the last at 1299 ms, which is 999 ms
        // and so still too soon.
        QTest::newRow("nothing yet") << 32700 << ProgressUnit::Lines << QList<Seen>{{0, 0}, {0, 5000}} << c
                                     << "0 of 32700 lines" << "" << "";
        QTest::newRow("under a second since the first line")
            << 32700 << ProgressUnit::Lines << QList<Seen>{{0, 0}, {10, 300}, {40, 1299}} << c << "40 of 32700 lines" << "" << "";
        QTest::newRow("nothing since the first line")
            << 32700 << ProgressUnit::Lines << QList<Seen>{{10, 300}, {10, 9000}} << c << "10 of 32700 lines" << "" << "";
        // the wait for the first line is no part of the rate
        QTest::newRow("a full instrument at 9600 baud")
            << 32700 << ProgressUnit::Lines << QList<Seen>{{0, 0}, {1, 4000}, {1234, 34595}} << english
            << "1,234 of 32,700 lines" << "40 lines/s" << "about 13 min left";
        // For example, 4 records in 2 s give 2.0 records/s. The 35 left then take 17.5 s, and the
        // estimate rounds up to 20 s.
        QTest::newRow("seconds, rounded up to five")
            << 40 << ProgressUnit::Records << QList<Seen>{{1, 0}, {5, 2000}} << c << "5 of 40 records" << "2.0 records/s"
            << "about 20 s left";
        QTest::newRow("the user's decimal separator")
            << 40 << ProgressUnit::Records << QList<Seen>{{1, 0}, {6, 2000}} << QLocale(QLocale::Finnish, QLocale::Finland)
            << "6 of 40 records" << "2,5 records/s" << "about 15 s left";
        // For example, 100 lines in 20 s give 5.0 lines/s, and 29899 left take about 5980 s, shown
        // as 1 h 40 min. In the full-instrument row, 1233 lines in 30.6 s give about 40 lines/s,
        // and 31466 left take about 13 min.
        QTest::newRow("hours and minutes") << 30000 << ProgressUnit::Lines << QList<Seen>{{1, 0}, {101, 20000}} << c
                                           << "101 of 30000 lines" << "5.0 lines/s" << "about 1 h 40 min left";
        QTest::newRow("whole hours") << 7202 << ProgressUnit::Lines << QList<Seen>{{1, 0}, {2, 1000}} << c
                                     << "2 of 7202 lines" << "1.0 lines/s" << "about 2 h left";
        QTest::newRow("more than announced") << 10 << ProgressUnit::Lines << QList<Seen>{{1, 0}, {12, 1000}} << c
                                             << "12 of 10 lines" << "11 lines/s" << "about 5 s left";
    }
    void estimate()
    {
        QFETCH(int, announced);
        QFETCH(ProgressUnit, unit);
        QFETCH(QList<Seen>, seen);
        QFETCH(QLocale, locale);
        QFETCH(QString, count);
        QFETCH(QString, rate);
        QFETCH(QString, left);
        TransferEstimate estimate;
        // An earlier listing is observed and then restarted, so start must drop all earlier
        // observations.
        estimate.start(99, ProgressUnit::Lines);
        estimate.observe(50, 0);
        estimate.observe(99, 5000); // an earlier listing, forgotten at the next start
        estimate.start(announced, unit);
        for (const Seen &s : seen)
            estimate.observe(s.done, s.atMs);
        QCOMPARE(estimate.countText(locale), count);
        QCOMPARE(estimate.rateText(locale), rate);
        QCOMPARE(estimate.timeLeftText(locale), left);
        // A rate is known exactly when a time-left text exists. secondsLeft is negative whenever
        // it is not.
        QCOMPARE(estimate.rateKnown(), !left.isEmpty());
        QCOMPARE(estimate.secondsLeft() < 0, left.isEmpty());
    }

    // While a download runs at line speed the bar tells the time left, at every redraw
    // that shows a text; when it is over, the bar shows no text.
    void windowShowsTheTimeLeft()
    {
        SimScenario scenario;
        scenario.listing = listing::datalog(3, 60);
        DownloadRig d(m_settings, scenario);
        QStringList shown;
        // Each value change records the bar text, but only while a text is visible.
        const auto redraws = connect(d.rig->ProgressBar1, &QProgressBar::valueChanged, this, [&] {
            if (d.rig->ProgressBar1->isTextVisible())
                shown << d.rig->ProgressBar1->text();
        });
        d.download();
        disconnect(redraws);
        QVERIFY(!shown.isEmpty());
        for (const QString &text : std::as_const(shown))
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ of 183 lines, about \\d+ s left$")).match(text).hasMatch(),
                     qPrintable(text));
        // The bar ends full at 183 lines and hides its text once the download is over.
        QCOMPARE(d.rig->ProgressBar1->value(), 183);
        QVERIFY(!d.rig->ProgressBar1->isTextVisible());
        QCOMPARE(d.rig->store().FilesDownloaded, 3);
    }

    // While lines stream in at line speed, what shows them is redrawn, each redraw of the
    // bar painting it once; the frames and the window around them are left alone.
    void streamingRepaintsOnlyWhatChanges()
    {
        SimScenario scenario;
        scenario.listing = listing::datalog(3, 60);
        DownloadRig d(m_settings, scenario);
        auto &window = *d.rig.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PaintCounter counter;
        for (QWidget *widget : QWidgetList{&window, window.centralWidget(), window.Frame1, window.Frame2, window.List1->viewport(),
                                           window.ProgressBar1})
            counter.watch(widget);
        // From the redraw that first shows the time left until the one two thirds
        // through the listing, well before it ends.
        constexpr int kUntilLine = 122;
        QElapsedTimer since;
        qint64 countedMs = -1;
        const auto redraws = connect(window.ProgressBar1, &QProgressBar::valueChanged, this, [&](int line) {
            // Counting begins at the first change that shows text and stops at the first one at or
            // past kUntilLine.
            if (!since.isValid() && window.ProgressBar1->isTextVisible()) {
                since.start();
                counter.start();
            } else if (since.isValid() && countedMs < 0 && line >= kUntilLine) {
                counter.stop();
                countedMs = since.elapsed();
            }
        });
        d.download();
        disconnect(redraws);
        QCOMPARE(d.rig->store().FilesDownloaded, 3);
        QVERIFY(countedMs > 0);

        QVERIFY(counter.paints(window.List1->viewport()) > 0);
        const int barPaints = counter.paints(window.ProgressBar1);
        QVERIFY(barPaints > 0);
        // At most one paint per redraw interval, plus one. For example, 1000 ms at an interval of
        // 100 ms would allow 11 paints.
        QVERIFY2(barPaints <= countedMs / lmrk::window::kStreamRedrawMs + 1,
                 qPrintable(QStringLiteral("%1 paints of the bar in %2 ms").arg(barPaints).arg(countedMs)));
        for (QWidget *around : QWidgetList{&window, window.centralWidget(), window.Frame1, window.Frame2})
            QVERIFY2(counter.paints(around) == 0, qPrintable(QStringLiteral("%1 painted %2 times")
                                                                 .arg(QString::fromLatin1(around->metaObject()->className()))
                                                                 .arg(counter.paints(around))));
    }
};

QTEST_MAIN(ProgressTest)
#include "tst_progress.moc"
