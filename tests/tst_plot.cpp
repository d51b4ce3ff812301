/*
 * Checks how logs are plotted. A stored log becomes PlotData points, against time when every stamp
 * reads and against entry position otherwise. Round reading steps and time ticks are picked, and
 * PlotWindow and LogChart draw one or several logs. Most window checks fill a store through the
 * helpers below, then open the plot as a user would: update the file list, double-click a row,
 * trigger the plot action and wait for the archive work. They then drive the plot with keys, wheel
 * and mouse and read back axis ranges, series points and drawn texts. Other checks build
 * PlotWindow or LogChart from PlotData directly, draw into images, SVG and PDF, follow a live
 * download, and thin a 32,700-entry log.
 */
#include "DownloadRig.h"
#include "RequiredTools.h"
#include "drawing/HistoryPlot.h"
#include "drawing/LogChart.h"
#include "drawing/PlotTicks.h"
#include "window/PlotWindow.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QLegendMarker>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QChart>
#include <QChartView>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <QXmlStreamReader>

using lmrk::analysis::Limits;
using lmrk::drawing::HistoryLines;
using lmrk::drawing::LogChart;
using lmrk::store::LogEntry;
using lmrk::store::LogFile;
using lmrk::store::LogStore;
using lmrk::drawing::PlotData;
using lmrk::window::PlotLogs;
using lmrk::window::PlotWindow;
using lmrk::drawing::TimeTick;

namespace {

// One row to put into a log: its stamp, which plotting reads as a time of day, and its reading.
struct Entry
{
    QString stamp;
    float reading;
};

// Opens a new file in store and fills it through the store, so the entries land in this file only
// because no other addFile comes between. Each entry's Nr is the running EntryCounter, which
// already counts the entry just added, so the entries number 1, 2, 3 within the file.
LogFile &addFile(LogStore &store, qint16 number, const QString &date, const QList<Entry> &entries)
{
    LogFile &file = store.addFile();
    file.FileNr = number;
    file.LoggedOn = date;
    for (const Entry &e : entries) {
        LogEntry &entry = store.addEntry();
        entry.Nr = qint16(store.EntryCounter());
        entry.Stamp = e.stamp;
        entry.Reading = e.reading;
    }
    return file;
}

// Milliseconds since the epoch for a local date and time, the unit that chart x values such as xOf
// and the time points are compared in.
qreal at(int year, int month, int day, int hour, int minute)
{
    return qreal(QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch());
}

// Where a value of the chart lies in the view's viewport.
QPoint viewportPosition(PlotWindow *plot, const QPointF &value)
{
    // mapToPosition gives chart-item coordinates for the series' axes. The chart's scene mapping
    // and the view's mapFromScene then turn them into viewport pixels for QTest mouse events.
    const QPointF inChart = plot->chart()->mapToPosition(value, plot->series());
    return plot->view()->mapFromScene(plot->chart()->mapToScene(inChart));
}

std::pair<qreal, qreal> xRange(PlotWindow *plot)
{
    // QCategoryAxis derives from QValueAxis, so the cast works for the Time axis and for the Entry
    // axis alike.
    auto *value = qobject_cast<QValueAxis *>(plot->chart()->axes(Qt::Horizontal).value(0));
    return {value->min(), value->max()};
}

// True for 1, 2 or 5 times a power of ten.
bool isRound(qreal step)
{
    // The mantissa is the step divided by its power of ten: 0.02 / 10^-2 = 2. The 1e-9 keeps the
    // log10 of an exact power such as 1000 from landing just under 3, which would give a mantissa
    // of 10.
    const qreal mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    return qFuzzyCompare(mantissa, 1.0) || qFuzzyCompare(mantissa, 2.0) || qFuzzyCompare(mantissa, 5.0);
}

// Turns (time, label) pairs into TimeTicks in milliseconds, the form timeTicks returns, so the
// rows can be written with local().
QList<TimeTick> ticksAt(const QList<std::pair<QDateTime, QString>> &ticks)
{
    QList<TimeTick> out;
    for (const auto &[time, label] : ticks)
        out << TimeTick{time.toMSecsSinceEpoch(), label};
    return out;
}

// A local date and time; the year defaults to 2006, the year most rows use.
QDateTime local(int month, int day, int hour, int minute, int year = 2006)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

struct Ranges
{
    qreal left, right, bottom, top;
};

// Snapshots both axes' min and max, so the range after a key or a drag can be compared with the
// range before it.
Ranges rangesOf(PlotWindow *plot)
{
    return {plot->xAxis()->min(), plot->xAxis()->max(), plot->readingAxis()->min(), plot->readingAxis()->max()};
}

bool operator==(const Ranges &a, const Ranges &b)
{
    // Compares exactly: Home and Reset Zoom must restore the very same values, not values that are
    // merely close.
    return a.left == b.left && a.right == b.right && a.bottom == b.bottom && a.top == b.top;
}

QList<QPointF> pointsOf(const QXYSeries *series)
{
    return series->points();
}

QStringList drawnTexts(PlotWindow *plot)
{
    // Only visible text items count, because the plain text is what was drawn. Markup in a name
    // therefore shows up here literally, as tags.
    QStringList drawn;
    for (QGraphicsItem *item : plot->view()->scene()->items()) {
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text != nullptr && text->isVisible())
            drawn << text->toPlainText();
    }
    return drawn;
}

// A log of readings a minute apart from 12:00 on `date`.
PlotData minutes(const QString &title, QDate date, const QList<qreal> &readings)
{
    // Starts with the title, no points yet and against time; the remaining fields are left zero
    // and empty.
    PlotData data{title, {}, true, 0, {}};
    // Entry j is placed j minutes after 12:00 on the given date.
    for (qsizetype j = 0; j < readings.size(); ++j)
        data.points << QPointF(qreal(QDateTime(date, QTime(12, int(j))).toMSecsSinceEpoch()), readings[j]);
    return data;
}

// The file list's lines and whether each is checked.
QStringList listed(PlotWindow *plot)
{
    QStringList out;
    for (int i = 0; i < plot->fileList()->count(); ++i) {
        const QListWidgetItem *item = plot->fileList()->item(i);
        // Prefixes each line with [x] or [ ], so the check state and the text compare as one
        // string.
        out << (item->checkState() == Qt::Checked ? "[x] " : "[ ] ") + item->text();
    }
    return out;
}

} // namespace

// Registers HistoryLines with the meta-type system so a QTest data column can hold it.
Q_DECLARE_METATYPE(HistoryLines)

// Adds file `number` of 05/03/2026 to `store`, an entry for each stamp, its readings 21, 22, ...
void addStampedFile(LogStore &store, qint16 number, const QStringList &stamps)
{
    LogFile &file = store.addFile();
    file.FileNr = number;
    file.LoggedOn = QStringLiteral("05/03/2026");
    for (const QString &stamp : stamps) {
        LogEntry &entry = store.addEntry();
        // file.Count() already includes the entry just added, so Nr runs 1, 2, ... within this
        // file, whatever slot it has.
        entry.Nr = qint16(file.Count());
        entry.Stamp = stamp;
        entry.Reading = 20.0f + float(file.Count());
    }
}

// Draws `chart` at 640 by 400 and counts the lines it drew: its series with points.
int linesDrawn(LogChart &chart)
{
    QImage image(640, 400, QImage::Format_ARGB32);
    QPainter painter(&image);
    chart.drawInto(painter, QRectF(0, 0, 640, 400));
    int drawn = 0;
    // Counts line series with points, not logs: a log broken at gaps is drawn as several line
    // series, so this gives the pieces drawn.
    for (QAbstractSeries *series : chart.series())
        if (auto *line = qobject_cast<QLineSeries *>(series); line != nullptr && line->count() > 0)
            ++drawn;
    return drawn;
}

class PlotTest : public QObject
{
    Q_OBJECT

private:
    // Cleared by init before every test, so settings saved by one test do not reach the next.
    TempSettings m_settings;
    // Holds the images saved by the checks; the folder is removed together with the test object.
    QTemporaryDir m_dir;

    // A window showing `store`'s file in `slot`, and its plot.
    static PlotWindow *plotOf(WindowRig &rig, int row)
    {
        // Update_Datalogs fills the file list from the store. Double-clicking the row shows that
        // log in the entry view, and the plot action then plots what the entry view shows.
        rig->Update_Datalogs();
        rig->lHeaders->setCurrentRow(row);
        rig->lHeaders_DblClick();
        rig->plotAction()->trigger();
        WindowRig::awaitArchiveWork(); // the limits are read first
        const QList<PlotWindow *> plots = rig->findChildren<PlotWindow *>();
        // Gives nullptr unless exactly one plot window opened, so the caller's QVERIFY fails
        // plainly instead of the checks picking a stray window.
        if (plots.size() != 1)
            return nullptr;
        // A fixed 800 by 500 size gives the pixel-based checks a known plot area.
        plots.first()->resize(800, 500);
        return plots.first();
    }

    // The plot the window opens once `row` of the file list is shown, besides `other`.
    static PlotWindow *plotAfter(WindowRig &rig, PlotWindow *other, int row)
    {
        rig->lHeaders->setCurrentRow(row);
        rig->lHeaders_DblClick();
        rig->plotAction()->trigger();
        WindowRig::awaitArchiveWork();
        for (PlotWindow *plot : rig->findChildren<PlotWindow *>()) {
            if (plot != other)
                return plot;
        }
        return nullptr;
    }

    // Scripted dialogs handed to PlotWindows built directly, which have no WindowRig of their own.
    ScriptedDialogs m_dialogs;

private slots:
    void init() { m_settings.clear(); }

    void pointsOfALog_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QStringList>("stamps");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("againstTime");
        QTest::addColumn<QList<qreal>>("xs");

        // A stamp earlier than the one before it is read as the next day, so 23:59 then 00:00
        // crosses into the new year. Equal stamps keep the same time rather than moving on a day.
        QTest::newRow("over midnight") << "31/12/2006" << QStringList{"23:59", "00:00", "00:30", "00:30"} << 1 << 4
                                       << "File 7, 31/12/2006" << true
                                       << QList<qreal>{at(2006, 12, 31, 23, 59), at(2007, 1, 1, 0, 0), at(2007, 1, 1, 0, 30), at(2007, 1, 1, 0, 30)};
        // With entries = 2, only the first two of the three stamps become points.
        QTest::newRow("as many as the view shows") << "05.03.2006" << QStringList{"12:30", "12:31", "12:32"} << 1 << 2
                                                   << "File 7, 05.03.2006" << true
                                                   << QList<qreal>{at(2006, 3, 5, 12, 30), at(2006, 3, 5, 12, 31)};
        // One unreadable stamp puts the whole log against entry position, so x becomes 1, 2, 3
        // even for the stamps that read.
        QTest::newRow("a stamp that cannot be read") << "05.03.2006" << QStringList{"12:30", "xx:yy", "12:32"} << 1 << 3
                                                     << "File 7, 05.03.2006" << false << QList<qreal>{1, 2, 3};
        // With no date the times cannot be placed: x is the entry position and the title leaves
        // the date out.
        QTest::newRow("no date") << "" << QStringList{"12:30", "12:31"} << 1 << 2 << "File 7" << false << QList<qreal>{1, 2};
        // Slot 0 holds the entries from before the first header; its title says so instead of
        // naming a file.
        QTest::newRow("slot 0") << "" << QStringList{"12:30", "12:31"} << 0 << 2 << "Entries before the first file" << false
                                << QList<qreal>{1, 2};
    }
    void pointsOfALog()
    {
        QFETCH(QString, date);
        QFETCH(QStringList, stamps);
        QFETCH(int, slot);
        QFETCH(int, entries);
        QFETCH(QString, title);
        QFETCH(bool, againstTime);
        QFETCH(QList<qreal>, xs);

        LogStore store;
        QList<Entry> list;
        for (const QString &stamp : stamps)
            list << Entry{stamp, 90.5f + float(list.size())};
        // Slot 0 is filled by adding entries before any file exists; every other slot is made
        // through addFile.
        if (slot == 0) {
            for (const Entry &e : list) {
                LogEntry &entry = store.addEntry();
                entry.Stamp = e.stamp;
                entry.Reading = e.reading;
            }
        } else {
            addFile(store, 7, date, list);
        }
        // plotData takes the file, its slot and how many of its entries to use.
        const PlotData data = lmrk::drawing::plotData(store.LogFiles[size_t(slot)], slot, entries);
        QCOMPARE(data.title, title);
        QCOMPARE(data.againstTime, againstTime);
        QCOMPARE(data.points.size(), xs.size());
        for (qsizetype i = 0; i < xs.size(); ++i)
            QCOMPARE(data.points[i], QPointF(xs[i], 90.5 + qreal(i)));
    }

    void roundSteps_data()
    {
        QTest::addColumn<qreal>("low");
        QTest::addColumn<qreal>("high");
        QTest::addColumn<int>("maxTicks");
        QTest::addColumn<qreal>("step");
        QTest::addColumn<int>("decimals");
        // The expected steps fit the range divided by maxTicks, rounded up to 1, 2 or 5 times a
        // power of ten. Here 8.2 / 8 = 1.025 rounds up to 2, and with 10 ticks 0.82 rounds up to
        // 1.
        QTest::newRow("readings of a few degrees, 8 ticks") << 89.5 << 97.7 << 8 << 2.0 << 0;
        QTest::newRow("the same, 10 ticks") << 89.5 << 97.7 << 10 << 1.0 << 0;
        QTest::newRow("exactly a step a tick") << 0.0 << 10.0 << 10 << 1.0 << 0;
        // 0.037 / 5 = 0.0074 rounds up to 0.01, which needs two decimals in its labels.
        QTest::newRow("hundredths") << 0.0 << 0.037 << 5 << 0.01 << 2;
        QTest::newRow("a half") << 20.1 << 22.9 << 6 << 0.5 << 1;
        QTest::newRow("two hundredths") << 1.0 << 1.15 << 8 << 0.02 << 2;
        // 1003 / 5 = 200.6 is just past 200, so the step goes up to 500.
        QTest::newRow("hundreds") << -3.0 << 1000.0 << 5 << 500.0 << 0;
        // An empty range still gets step 1 rather than 0.
        QTest::newRow("no range") << 5.0 << 5.0 << 5 << 1.0 << 0;
    }
    void roundSteps()
    {
        QFETCH(qreal, low);
        QFETCH(qreal, high);
        QFETCH(int, maxTicks);
        QFETCH(qreal, step);
        QFETCH(int, decimals);
        QCOMPARE(lmrk::drawing::roundStep(low, high, maxTicks), step);
        QCOMPARE(lmrk::drawing::decimalsFor(step), decimals);
    }

    void timeTicks_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<int>("maxTicks");
        QTest::addColumn<QList<TimeTick>>("ticks");

        // The range runs from 20 seconds before 12:30 to 30 seconds after 12:35. Ticks fall on the
        // whole minutes inside it: six, within the eight allowed.
        QTest::newRow("five and a half minutes") << local(3, 5, 12, 30).addSecs(-20) << local(3, 5, 12, 35).addSecs(30) << 8
                                                 << ticksAt({{local(3, 5, 12, 30), "12:30"}, {local(3, 5, 12, 31), "12:31"},
                                                             {local(3, 5, 12, 32), "12:32"}, {local(3, 5, 12, 33), "12:33"},
                                                             {local(3, 5, 12, 34), "12:34"}, {local(3, 5, 12, 35), "12:35"}});
        // 87 minutes with up to eight ticks give quarter hours, starting at the first one inside
        // the range, 08:00.
        QTest::newRow("an hour and a half") << local(3, 5, 7, 53) << local(3, 5, 9, 20) << 8
                                            << ticksAt({{local(3, 5, 8, 0), "08:00"}, {local(3, 5, 8, 15), "08:15"},
                                                        {local(3, 5, 8, 30), "08:30"}, {local(3, 5, 8, 45), "08:45"},
                                                        {local(3, 5, 9, 0), "09:00"}, {local(3, 5, 9, 15), "09:15"}});
        // The midnight tick of the new year carries the full date with the year in place of 00:00;
        // the other ticks keep plain times.
        QTest::newRow("over midnight into a new year") << local(12, 31, 23, 10) << local(1, 1, 1, 5, 2007) << 6
                                                       << ticksAt({{local(12, 31, 23, 30), "23:30"},
                                                                   {local(1, 1, 0, 0, 2007), "01.01.2007"},
                                                                   {local(1, 1, 0, 30, 2007), "00:30"},
                                                                   {local(1, 1, 1, 0, 2007), "01:00"}});
        // At six-hour steps over two days, every label carries its day as well as its time.
        QTest::newRow("a day and a half in hours") << local(3, 5, 5, 0) << local(3, 6, 19, 0) << 8
                                                   << ticksAt({{local(3, 5, 6, 0), "05.03. 06:00"}, {local(3, 5, 12, 0), "05.03. 12:00"},
                                                               {local(3, 5, 18, 0), "05.03. 18:00"}, {local(3, 6, 0, 0), "06.03. 00:00"},
                                                               {local(3, 6, 6, 0), "06.03. 06:00"}, {local(3, 6, 12, 0), "06.03. 12:00"},
                                                               {local(3, 6, 18, 0), "06.03. 18:00"}});
        // Over eight days the ticks are midnights two days apart, labelled by date alone.
        QTest::newRow("eight days: every other midnight") << local(3, 1, 12, 0) << local(3, 9, 12, 0) << 8
                                                          << ticksAt({{local(3, 3, 0, 0), "03.03."}, {local(3, 5, 0, 0), "05.03."},
                                                                      {local(3, 7, 0, 0), "07.03."}, {local(3, 9, 0, 0), "09.03."}});
        // At five-day steps the midnights fall on days 10, 15, 20 and 25 of the month, not five
        // days after the start.
        QTest::newRow("three weeks: every fifth midnight") << local(3, 5, 12, 0) << local(3, 27, 17, 0) << 8
                                                           << ticksAt({{local(3, 10, 0, 0), "10.03."}, {local(3, 15, 0, 0), "15.03."},
                                                                       {local(3, 20, 0, 0), "20.03."}, {local(3, 25, 0, 0), "25.03."}});
        // Over ten weeks the ticks are midnights two weeks apart, five of the six allowed.
        QTest::newRow("ten weeks: every other Monday") << local(3, 1, 0, 0) << local(5, 10, 0, 0) << 6
                                                       << ticksAt({{local(3, 13, 0, 0), "13.03."}, {local(3, 27, 0, 0), "27.03."},
                                                                   {local(4, 10, 0, 0), "10.04."}, {local(4, 24, 0, 0), "24.04."},
                                                                   {local(5, 8, 0, 0), "08.05."}});
    }
    void timeTicks()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(int, maxTicks);
        QFETCH(QList<TimeTick>, ticks);
        const QList<TimeTick> got = lmrk::drawing::timeTicks(from.toMSecsSinceEpoch(), to.toMSecsSinceEpoch(), maxTicks);
        QStringList labels;
        for (const TimeTick &tick : got)
            labels << tick.label;
        // The labels that came back are printed on failure, so a wrong set of ticks can be read
        // off directly.
        QVERIFY2(got == ticks, qPrintable(labels.join(", ")));
        // Also holds that no more ticks come back than were asked for.
        QVERIFY(got.size() <= maxTicks);
    }

    // The plot of a log over minutes and one over days: ticks on round times and
    // readings, as many as fit, following the zoom.
    void roundTicksInThePlot_data()
    {
        QTest::addColumn<QStringList>("stamps");
        QTest::addColumn<QString>("labelPattern");
        QTest::addColumn<int>("minuteMultiple");
        // Readings from 07:53 to 09:20 span 87 minutes, so the labels are times and the ticks fall
        // on multiples of five minutes.
        QTest::newRow("minutes") << QStringList{"07:53", "08:34", "09:15", "09:20"} << R"(^\d\d:\d\d$)" << 5;
        // A stamp earlier than the one before it is the next day: a week, one a day.
        QTest::newRow("days") << QStringList{"12:00", "11:00", "10:00", "09:00", "08:00", "07:00", "06:00", "05:00"}
                              << R"(^\d\d\.\d\d\.$)" << 24 * 60;
    }
    void roundTicksInThePlot()
    {
        QFETCH(QStringList, stamps);
        QFETCH(QString, labelPattern);
        QFETCH(int, minuteMultiple);

        WindowRig rig;
        const QList<float> readings{89.5f, 92.2f, 97.7f, 90.0f, 91.0f, 92.0f, 93.0f, 94.0f};
        QList<Entry> entries;
        for (const QString &stamp : stamps)
            entries << Entry{stamp, readings[entries.size()]};
        addFile(rig->store(), 3, QStringLiteral("05/03/2006"), entries);
        PlotWindow *plot = plotOf(rig, 0);
        QVERIFY(plot != nullptr);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot));

        // Each label must match the pattern, sit at a time of day that is a multiple of
        // wantedMultiple minutes, and lie within the axis. The reading axis must use dynamic ticks
        // anchored at 0, with a round interval of at most 5.
        const auto checkTicks = [&](const QString &wantedPattern, int wantedMultiple) {
            auto *time = qobject_cast<QCategoryAxis *>(plot->xAxis());
            QVERIFY(time != nullptr);
            const QStringList labels = time->categoriesLabels();
            QVERIFY2(labels.size() >= 2, qPrintable(labels.join(", ")));
            const QRegularExpression pattern(wantedPattern);
            for (const QString &label : labels) {
                // A category label's endValue is its tick time in milliseconds since the epoch.
                const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(time->endValue(label)));
                QVERIFY2(pattern.match(label).hasMatch(), qPrintable(label));
                // For the days row the multiple is 24 * 60 minutes, so every tick must sit exactly
                // at midnight.
                QCOMPARE(at.time().msecsSinceStartOfDay() % (wantedMultiple * 60 * 1000), 0);
                QVERIFY(time->endValue(label) >= time->min() && time->endValue(label) <= time->max());
            }
            QCOMPARE(plot->readingAxis()->tickType(), QValueAxis::TicksDynamic);
            QCOMPARE(plot->readingAxis()->tickAnchor(), 0.0);
            QVERIFY2(isRound(plot->readingAxis()->tickInterval()), qPrintable(QString::number(plot->readingAxis()->tickInterval())));
            QVERIFY(plot->readingAxis()->tickInterval() <= 5);
        };
        checkTicks(labelPattern, minuteMultiple);
        // A failed QVERIFY inside the lambda returns only from the lambda, so the failure is
        // checked here before the zoom goes on.
        if (QTest::currentTestFailed())
            return;
        // Zoomed in, the ticks are round again (at least on whole minutes) and closer together.
        const qreal before = plot->readingAxis()->tickInterval();
        // zoom(4) narrows both axes. The pattern "." then accepts any label, and a multiple of 1
        // asks only for whole minutes.
        plot->chart()->zoom(4);
        checkTicks(QStringLiteral("."), 1);
        QVERIFY(plot->readingAxis()->tickInterval() < before);
    }

    void closedByButtonAndKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Key 0 stands for clicking the Close button instead of pressing a key.
        QTest::newRow("Close") << 0 << 0;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }
    void closedByButtonAndKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        WindowRig rig;
        addFile(rig->store(), 3, QStringLiteral("05/03/2006"), {{"12:30", 98.5f}, {"12:31", 0.25f}});
        // A QPointer becomes null once the window is deleted, so closing is seen as the window
        // being destroyed, not merely hidden.
        QPointer<PlotWindow> plot = plotOf(rig, 0);
        QVERIFY(plot);
        plot->show();
        plot->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(plot));
        QCOMPARE(plot->closeButton()->text(), QStringLiteral("Close"));
        if (key == 0)
            plot->closeButton()->click();
        else
            QTest::keyClick(plot->view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // QTRY_VERIFY keeps processing events until the window is gone, since the deletion may run
        // after the click or key returns.
        QTRY_VERIFY(plot.isNull());
    }

    void nothingShownIsSaid()
    {
        // No row is double-clicked, so the entry view shows no log: the plot action must give its
        // message and open no window.
        WindowRig rig;
        addFile(rig->store(), 3, QStringLiteral("05/03/2006"), {{"12:30", 98.5f}});
        rig->Update_Datalogs();
        rig->plotAction()->trigger();
        WindowRig::awaitArchiveWork();
        QCOMPARE(rig.dialogs.messages, QStringList{"LMRK|No log is shown in the entry view: double-click one in the file list first."});
        QVERIFY(rig->findChildren<PlotWindow *>().isEmpty());
    }

    void chartOfTheLogShown_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("againstTime");
        QTest::addColumn<QString>("title");
        QTest::newRow("against time") << "05/03/2006" << true << "File 3, 05/03/2006";
        // The markup is kept literally in the title. This date cannot be read as one, so the log
        // is plotted against entry position.
        QTest::newRow("markup in the date, against entry") << "<b>5.3.</b>&amp;" << false << "File 3, <b>5.3.</b>&amp;";
    }
    void chartOfTheLogShown()
    {
        QFETCH(QString, date);
        QFETCH(bool, againstTime);
        QFETCH(QString, title);

        WindowRig rig;
        // An earlier file sits before the one plotted, so row 1 must pick file 3 and not the first
        // file.
        addFile(rig->store(), 2, QStringLiteral("01/03/2006"), {{"08:00", 1}});
        addFile(rig->store(), 3, date, {{"12:30", 98.5f}, {"12:31", 0.25f}, {"12:35", 99.75f}});
        PlotWindow *plot = plotOf(rig, 1);
        QVERIFY(plot != nullptr);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot));

        QCOMPARE(plot->windowTitle(), "LMRK Plot: " + title);
        QCOMPARE(plot->series()->count(), 3);
        QCOMPARE(plot->series()->at(1).y(), 0.25);
        const QList<QAbstractAxis *> horizontal = plot->chart()->axes(Qt::Horizontal);
        const QList<QAbstractAxis *> vertical = plot->chart()->axes(Qt::Vertical);
        QCOMPARE(horizontal.size(), 1);
        QCOMPARE(vertical.size(), 1);
        QCOMPARE(horizontal[0]->titleText(), againstTime ? QStringLiteral("Time") : QStringLiteral("Entry"));
        QCOMPARE(qobject_cast<QCategoryAxis *>(horizontal[0]) != nullptr, againstTime);
        QCOMPARE(vertical[0]->titleText(), QStringLiteral("Reading"));
        const auto *readings = qobject_cast<QValueAxis *>(vertical[0]);
        // Both axes leave a margin past the lowest and highest values, so no point sits on the
        // plot's edge.
        QVERIFY(readings->min() < 0.25 && readings->max() > 99.75);
        const auto [left, right] = xRange(plot);
        QVERIFY(left < plot->series()->at(0).x() && right > plot->series()->at(2).x());

        // The title is drawn as the text it is, never as markup.
        QStringList drawn;
        // Hidden text items are gathered too; the window title check above and this one both look
        // for the same literal text.
        for (QGraphicsItem *item : plot->view()->scene()->items()) {
            if (auto *text = dynamic_cast<QGraphicsTextItem *>(item))
                drawn << text->toPlainText();
        }
        // The literal <b> tags are found in the plain text only if the title was not rendered as
        // markup.
        QVERIFY2(drawn.contains(title), qPrintable(drawn.join(" | ")));
    }

    void zoomAndPointer()
    {
        WindowRig rig;
        addFile(rig->store(), 3, QStringLiteral("05/03/2006"),
                {{"12:30", 98.5f}, {"12:31", 0.25f}, {"12:35", 99.75f}, {"12:40", 50}, {"12:50", 60}});
        PlotWindow *plot = plotOf(rig, 0);
        QVERIFY(plot != nullptr);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot));
        QWidget *viewport = plot->view()->viewport();
        const auto full = xRange(plot);

        // The pointer over the second entry names it.
        QTest::mouseMove(viewport, viewportPosition(plot, plot->series()->at(1)));
        // The pointer names the entry number, the full date and time, and the reading, shown as
        // plain text.
        QCOMPARE(plot->pointerLabel()->text(), QStringLiteral("Entry 2, 2006-03-05 12:31: 0.25"));
        QCOMPARE(plot->pointerLabel()->textFormat(), Qt::PlainText);

        // The wheel zooms in around the pointer; Reset Zoom shows everything again.
        const QPoint centre = viewport->rect().center();
        // A single wheel notch forward (+120) at the viewport's centre.
        QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        const auto zoomed = xRange(plot);
        // The zoomed span must be under 90% of the full one and lie strictly inside it.
        QVERIFY(zoomed.second - zoomed.first < (full.second - full.first) * 0.9);
        QVERIFY(zoomed.first > full.first && zoomed.second < full.second);
        plot->resetButton()->click();
        QCOMPARE(xRange(plot), full);

        // A rectangle dragged over the first three entries zooms into it.
        const QRectF area = plot->chart()->plotArea();
        const auto inViewport = [&](qreal x, qreal y) { return plot->view()->mapFromScene(plot->chart()->mapToScene(QPointF(x, y))); };
        // The rectangle runs from 3 pixels left of entry 1 to 3 pixels right of entry 3, almost
        // the full plot height. Entry 4, at 12:40, stays outside.
        const QPoint from = inViewport(plot->chart()->mapToPosition(plot->series()->at(0)).x() - 3, area.top() + 2);
        const QPoint to = inViewport(plot->chart()->mapToPosition(plot->series()->at(2)).x() + 3, area.bottom() - 2);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        const auto band = xRange(plot);
        QVERIFY(band.first < plot->series()->at(0).x() && band.second > plot->series()->at(2).x());
        QVERIFY(band.second < plot->series()->at(3).x());
        plot->resetButton()->click();
        QCOMPARE(xRange(plot), full);
    }

    void savedAsPngAndSvg()
    {
        WindowRig rig;
        // A date with markup and an ampersand, to check that it reaches the SVG text literally and
        // still leaves valid XML.
        addFile(rig->store(), 3, QStringLiteral("<i>5.3.</i> & co"), {{"12:30", 98.5f}, {"12:31", 0.25f}, {"12:35", 99.75f}});
        PlotWindow *plot = plotOf(rig, 0);
        QVERIFY(plot != nullptr);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot));

        // The scripted save dialog answers with this path and filter 0, PNG.
        rig.dialogs.saveAnswer = m_dir.filePath(QStringLiteral("plot.png"));
        rig.dialogs.saveFilterAnswer = 0;
        plot->saveButton()->click();
        QCOMPARE(rig.dialogs.saveFilters, (QStringList{"PNG Image (*.png)", "SVG Drawing (*.svg)"}));
        const QImage image(rig.dialogs.saveAnswer, "PNG");
        // The PNG has the view's size in device pixels, so on a high-density screen it is larger
        // than the widget.
        QCOMPARE(image.size(), plot->view()->size() * plot->view()->devicePixelRatio());
        // Samples every seventh pixel; more than two colours means more than a background and a
        // frame was drawn.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours << image.pixel(x, y);
        QVERIFY(colours.size() > 2);

        rig.dialogs.saveAnswer = m_dir.filePath(QStringLiteral("plot.svg"));
        rig.dialogs.saveFilterAnswer = 1;
        plot->saveButton()->click();
        QFile svg(rig.dialogs.saveAnswer);
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&svg);
        QString text;
        int paths = 0;
        // Reads the SVG as XML, gathering all character data and counting path and polyline
        // elements as drawn lines.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isCharacters())
                text += xml.text();
            if (xml.isStartElement() && (xml.name() == QLatin1String("path") || xml.name() == QLatin1String("polyline")))
                ++paths;
        }
        // A parse error would mean the file is not well-formed XML, for instance an ampersand from
        // the title written without escaping.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(paths > 0);
        QVERIFY2(text.contains(QStringLiteral("File 3, <i>5.3.</i> & co")), qPrintable(text.left(300)));

        // A folder that does not exist makes the write fail; the window must report it in exactly
        // one message.
        rig.dialogs.saveAnswer = m_dir.filePath(QStringLiteral("no such folder/plot.png"));
        rig.dialogs.saveFilterAnswer = 0;
        plot->saveButton()->click();
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY(rig.dialogs.messages[0].startsWith(QStringLiteral("LMRK|Not Saved: Cannot write ")));
    }

    // Save Image... proposes the serial number and the date, adds the suffix of the kind
    // chosen, and starts the next time in the folder it saved to.
    void saveImageNamesTheFile_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("starts");
        QTest::newRow("PNG") << 0 << "plot1.png" << QByteArray("\x89PNG");
        QTest::newRow("SVG") << 1 << "plot1.svg" << QByteArray("<?xml");
    }
    void saveImageNamesTheFile()
    {
        QFETCH(int, filter);
        QFETCH(QString, written);
        QFETCH(QByteArray, starts);
        WindowRig rig;
        LogStore shown;
        addFile(shown, 3, QStringLiteral("05.03.2006"), {{"12:30", 98.5f}, {"12:31", 0.25f}});
        // Loads the log into the session under LR-04711, which the suggested file name then
        // carries together with the log's date.
        QVERIFY(rig->session().load(shown, QStringLiteral("LR-04711"), QStringLiteral("Opened")));
        PlotWindow *plot = plotOf(rig, 0);
        QVERIFY(plot != nullptr);
        // Each data row gets its own folder, so the file listing sees only what that row wrote.
        const QDir folder(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(folder.mkpath(QStringLiteral(".")));

        // The answer has no suffix; the window must add the one for the chosen filter.
        rig.dialogs.saveAnswer = folder.filePath(QStringLiteral("plot1"));
        rig.dialogs.saveFilterAnswer = filter;
        plot->saveButton()->click();
        // The suggestion is the name the log was loaded under, then the date 05.03.2006 in
        // year-month-day order. It ends in .png for both rows, since the suggestion comes before a
        // kind is chosen.
        QCOMPARE(QFileInfo(rig.dialogs.saveSuggested).fileName(), QStringLiteral("LR-04711_2006-03-05.png"));
        QCOMPARE(rig.dialogs.messages, QStringList{});
        QCOMPARE(folder.entryList(QDir::Files), QStringList{written});
        QFile image(folder.filePath(written));
        QVERIFY(image.open(QIODevice::ReadOnly));
        // The first bytes show the format actually written, whatever the suffix says.
        QVERIFY(image.read(starts.size()) == starts);

        // With an empty answer nothing is saved, but the folder the dialog was offered must be the
        // one saved to before.
        rig.dialogs.saveAnswer.clear();
        plot->saveButton()->click();
        QCOMPARE(QFileInfo(rig.dialogs.saveSuggested).path(), folder.path());
    }

    // Every file of what is shown is listed, the one of the entry view checked; the logs
    // checked are drawn, each in a colour of its own, named in the legend; by time they
    // fall on their own days, by entry number they lie over each other.
    void severalLogs()
    {
        WindowRig rig;
        addFile(rig->store(), 1, QStringLiteral("04/03/2006"), {{"12:00", 20}, {"12:01", 21}, {"12:02", 22}});
        addFile(rig->store(), 2, QStringLiteral("<b>05/03/2006</b>"), {{"12:00", 30}});
        addFile(rig->store(), 3, QStringLiteral("06/03/2006"), {{"08:00", 40}, {"08:30", 41}});
        // Row 2 is file 3, the log shown in the entry view, so only it is checked at first.
        PlotWindow *plot = plotOf(rig, 2);
        QVERIFY(plot != nullptr);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot));
        QCOMPARE(listed(plot), (QStringList{"[ ] File 1, 04/03/2006", "[ ] File 2, <b>05/03/2006</b>", "[x] File 3, 06/03/2006"}));
        // series() is the line of the log that opened the window, here index 2.
        QCOMPARE(plot->series(), plot->chart()->line(2));

        // Checking file 1 draws its line as well; file 2 stays unchecked and hidden.
        plot->fileList()->item(0)->setCheckState(Qt::Checked);
        LogChart *chart = plot->chart();
        QVERIFY(chart->isShown(0) && !chart->isShown(1) && chart->isShown(2));
        QSet<QRgb> colours;
        for (qsizetype i = 0; i < 3; ++i) {
            QCOMPARE(chart->line(i)->color(), chart->colour(i));
            // Each list item's icon is filled with its log's colour; at 12 by 12, pixel (6, 6)
            // lies inside the fill.
            QCOMPARE(plot->fileList()->item(int(i))->icon().pixmap(12, 12).toImage().pixelColor(6, 6), chart->colour(i));
            // An unchecked log keeps its series but hidden, and its legend marker is hidden with
            // it.
            QCOMPARE(chart->line(i)->isVisible(), i != 1);
            QCOMPARE(chart->legend()->markers(chart->line(i)).value(0)->isVisible(), i != 1);
            colours << chart->colour(i).rgb();
        }
        QCOMPARE(colours.size(), 3);
        // No log's colour may be the one used to mark readings outside the limits.
        QVERIFY(!colours.contains(LogChart::outsideColour().rgb()));
        // Two logs: the legend names them as the text they are, the title names none.
        QTRY_VERIFY2(drawnTexts(plot).contains("File 1, 04/03/2006") && drawnTexts(plot).contains("File 3, 06/03/2006"),
                     qPrintable(drawnTexts(plot).join(" | ")));
        QCOMPARE(chart->title(), QString());

        // By time: each at its own time, the axis over both days.
        QCOMPARE(plot->xAxis()->titleText(), QStringLiteral("Time"));
        // xOf(log, index) gives the x drawn for an entry: file 1's third entry, at 12:02, counted
        // from 0.
        QCOMPARE(chart->xOf(0, 2), at(2006, 3, 4, 12, 2));
        QCOMPARE(chart->line(0)->at(0).x(), at(2006, 3, 4, 12, 0));
        QCOMPARE(chart->line(2)->at(0).x(), at(2006, 3, 6, 8, 0));
        QVERIFY(plot->xAxis()->min() < at(2006, 3, 4, 12, 0) && plot->xAxis()->max() > at(2006, 3, 6, 8, 30));
        // The pointer names the log as well as the entry once several are drawn.
        plot->showEntryNear(QPointF(at(2006, 3, 6, 8, 30), 41));
        QCOMPARE(plot->pointerLabel()->text(), QStringLiteral("File 3, 06/03/2006, Entry 2, 2006-03-06 08:30: 41"));

        // By entry number: over each other from entry 1.
        plot->byEntryBox()->setChecked(true);
        // Along entry numbers the axis is a plain value axis, not a category axis, and every log
        // starts at 1.
        QCOMPARE(plot->xAxis()->titleText(), QStringLiteral("Entry"));
        QVERIFY(qobject_cast<QCategoryAxis *>(plot->xAxis()) == nullptr);
        QCOMPARE(pointsOf(chart->line(0)), (QList<QPointF>{{1, 20}, {2, 21}, {3, 22}}));
        QCOMPARE(pointsOf(chart->line(2)), (QList<QPointF>{{1, 40}, {2, 41}}));
        // The longest log has three entries, so the axis ends just past 3 and below 4.
        QVERIFY(plot->xAxis()->min() < 1 && plot->xAxis()->max() > 3 && plot->xAxis()->max() < 4);
        QVERIFY(plot->readingAxis()->min() < 20 && plot->readingAxis()->max() > 41);
        // (2, 21.2) is nearest file 1's entry 2, with reading 21, rather than file 3's entry 2,
        // with reading 41.
        plot->showEntryNear(QPointF(2, 21.2));
        QCOMPARE(plot->pointerLabel()->text(), QStringLiteral("File 1, 04/03/2006, Entry 2, 2006-03-04 12:01: 21"));
        plot->byEntryBox()->setChecked(false);
        QCOMPARE(plot->xAxis()->titleText(), QStringLiteral("Time"));
        // Switching back restores the time values unchanged.
        QCOMPARE(chart->line(2)->at(1).x(), at(2006, 3, 6, 8, 30));
        QCOMPARE(chart->xOf(0, 1), at(2006, 3, 4, 12, 1));

        // A third log, its date in markup: named as the text it is.
        plot->fileList()->item(1)->setCheckState(Qt::Checked);
        QTRY_VERIFY2(drawnTexts(plot).contains("File 2, <b>05/03/2006</b>"), qPrintable(drawnTexts(plot).join(" | ")));
    }

    // Logs that would be thin strips along time are far apart; logs of following hours
    // or nights, a single log and logs without times are not.
    void farApartInTime_data()
    {
        const auto at = [](int month, int day, int hour, int minute, qreal reading) {
            return QPointF(qreal(QDateTime(QDate(2006, month, day), QTime(hour, minute)).toMSecsSinceEpoch()), reading);
        };
        // Builds PlotData from explicit timed points for the rows that need times not a minute
        // apart.
        const auto timed = [](const QString &title, const QList<QPointF> &points) { return PlotData{title, points, true, 0, {}}; };
        QTest::addColumn<QList<PlotData>>("logs");
        QTest::addColumn<bool>("far");
        // A single log alone is not far apart.
        QTest::newRow("one log") << QList<PlotData>{minutes("File 1", QDate(2006, 2, 2), {1, 2, 3})} << false;
        // Three two-minute logs, each a month after the last, would each be a thin strip on a
        // shared time axis.
        QTest::newRow("three logs a month apart")
            << QList<PlotData>{minutes("File 1", QDate(2006, 2, 2), {1, 2}), minutes("File 2", QDate(2006, 3, 2), {3, 4}),
                               minutes("File 3", QDate(2006, 4, 2), {5, 6})}
            << true;
        QTest::newRow("two logs an hour apart")
            << QList<PlotData>{timed("File 1", {at(3, 5, 12, 0, 1), at(3, 5, 12, 5, 2)}), timed("File 2", {at(3, 5, 13, 0, 3), at(3, 5, 13, 5, 4)})}
            << false;
        // Logs running overnight, one night after the other, fill the axis well enough to stay
        // along time.
        QTest::newRow("following nights")
            << QList<PlotData>{timed("File 1", {at(3, 5, 18, 0, 1), at(3, 6, 8, 0, 2)}), timed("File 2", {at(3, 6, 18, 0, 3), at(3, 7, 8, 0, 4)})}
            << false;
        QTest::newRow("logs without times")
            << QList<PlotData>{PlotData{"File 1", {{1, 5}, {2, 6}}, false, 0, {}}, PlotData{"File 2", {{1, 7}}, false, 0, {}}} << false;
        // A log without times takes the check off, even beside a timed log a month away.
        QTest::newRow("a month apart, one without times")
            << QList<PlotData>{minutes("File 1", QDate(2006, 2, 2), {1, 2}), PlotData{"File 2", {{1, 7}}, false, 0, {}}} << false;
    }
    void farApartInTime()
    {
        QFETCH(QList<PlotData>, logs);
        QFETCH(bool, far);
        QCOMPARE(lmrk::drawing::farApartInTime(logs), far);
    }

    // Logs a month apart open one over the other, by entry number, and the plot says why;
    // placed along time again, the note goes. Logs an hour apart open along time.
    void logsFarApartOpenByEntryNumber()
    {
        // Built from the logs with a list of three values beside them, the indexes of the logs
        // shown, no limits, and the dialogs.
        PlotWindow apart({{minutes("File 1", QDate(2006, 2, 2), {1, 2}), minutes("File 2", QDate(2006, 3, 2), {3, 4}),
                           minutes("File 3", QDate(2006, 4, 2), {5, 6})},
                          {1, 2, 3}},
                         {0, 1, 2}, {}, m_dialogs);
        apart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&apart));
        // Far apart, the window opens with By entry checked and a note, given as plain text, that
        // says why.
        QVERIFY(apart.byEntryBox()->isChecked());
        QCOMPARE(apart.xAxis()->titleText(), QStringLiteral("Entry"));
        QVERIFY(apart.noteLabel()->isVisible());
        QCOMPARE(apart.noteLabel()->textFormat(), Qt::PlainText);
        QVERIFY2(apart.noteLabel()->text().startsWith(QStringLiteral("These logs lie far apart in time")), qPrintable(apart.noteLabel()->text()));
        QCOMPARE(pointsOf(apart.chart()->line(2)), (QList<QPointF>{{1, 5}, {2, 6}}));
        // Back along time, the note is hidden again.
        apart.byEntryBox()->setChecked(false);
        QCOMPARE(apart.xAxis()->titleText(), QStringLiteral("Time"));
        QVERIFY(!apart.noteLabel()->isVisible());

        // Both logs fall on the same day, minutes apart, so the window opens along time with no
        // note.
        PlotWindow near({{minutes("File 1", QDate(2006, 3, 5), {1, 2}), minutes("File 2", QDate(2006, 3, 5), {3, 4})}, {1, 2}}, {0, 1}, {},
                        m_dialogs);
        near.show();
        QVERIFY(QTest::qWaitForWindowExposed(&near));
        QVERIFY(!near.byEntryBox()->isChecked());
        QCOMPARE(near.xAxis()->titleText(), QStringLiteral("Time"));
        QVERIFY(!near.noteLabel()->isVisible());
    }

    // A log's name too long for the legend is cut short there, and whole in its tooltip.
    void legendNameCutShortIsWholeInItsTooltip()
    {
        const QString name = QStringLiteral("File 1, 02.02.2006, the calibration run of the cold room beside the loading bay");
        PlotWindow plot({{minutes(name, QDate(2006, 2, 2), {1, 2}), minutes("File 2", QDate(2006, 2, 2), {3, 4})}, {1, 2}}, {0, 1}, {},
                        m_dialogs);
        // 420 pixels wide leaves the legend too little room for the long name.
        plot.resize(420, 400);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        // Tooltips of the scene's visible items; the legend entry with the shortened name carries
        // the whole name here.
        const auto tooltips = [&plot] {
            QStringList tips;
            for (QGraphicsItem *item : plot.view()->scene()->items())
                if (item->isVisible() && !item->toolTip().isEmpty())
                    tips << item->toolTip();
            return tips;
        };
        // QTRY waits for the legend to be laid out after the window is shown.
        QTRY_VERIFY2(tooltips().contains(name), qPrintable(tooltips().join(" | ")));
        QVERIFY2(!drawnTexts(&plot).contains(name), qPrintable(drawnTexts(&plot).join(" | "))); // cut short where drawn
    }

    // A log whose times cannot be read puts the chart along entry numbers while it is shown.
    void aLogWithoutTimesIsDrawnByEntry()
    {
        // Only log 0, which is timed, is shown at first, so the axis is Time.
        PlotWindow plot({{minutes("File 1", QDate(2006, 3, 5), {1, 2}), PlotData{"File 2", {{1, 5}, {2, 6}, {3, 7}}, false, 0, {}}}, {1, 2}}, {0},
                        {}, m_dialogs);
        QCOMPARE(plot.xAxis()->titleText(), QStringLiteral("Time"));
        plot.fileList()->item(1)->setCheckState(Qt::Checked);
        // Once the untimed log is checked, log 0 is redrawn by position as well: (1, 1), (2, 2).
        QCOMPARE(plot.xAxis()->titleText(), QStringLiteral("Entry"));
        QCOMPARE(pointsOf(plot.chart()->line(0)), (QList<QPointF>{{1, 1}, {2, 2}}));
        plot.fileList()->item(1)->setCheckState(Qt::Unchecked);
        QCOMPARE(plot.xAxis()->titleText(), QStringLiteral("Time"));
        // The By entry box is left unticked by this switch, so unchecking the untimed log brings
        // Time back.
        QVERIFY(!plot.byEntryBox()->isChecked());
    }

    // With limits, a band lies between them (to the plot's edge where one is missing),
    // following zoom and pan, and exactly the readings outside are marked.
    void limitBandAndReadingsOutside_data()
    {
        QTest::addColumn<std::optional<double>>("lower");
        QTest::addColumn<std::optional<double>>("upper");
        QTest::addColumn<QList<QPointF>>("outside");
        // Readings 18, 20 (on the lower limit), 23, 25 (on the upper), 27; the second log 19, 26.
        QTest::newRow("both") << std::optional<double>(20) << std::optional<double>(25)
                              << QList<QPointF>{{1, 18}, {5, 27}, {1, 19}, {2, 26}};
        // A reading on a limit counts as inside: 20 is not marked with a lower limit of 20.
        QTest::newRow("lower only") << std::optional<double>(20) << std::optional<double>() << QList<QPointF>{{1, 18}, {1, 19}};
        QTest::newRow("upper only") << std::optional<double>() << std::optional<double>(25) << QList<QPointF>{{5, 27}, {2, 26}};
        // A limit above all readings marks none, but the band is still drawn.
        QTest::newRow("upper above every reading") << std::optional<double>() << std::optional<double>(40) << QList<QPointF>{};
    }
    void limitBandAndReadingsOutside()
    {
        QFETCH(std::optional<double>, lower);
        QFETCH(std::optional<double>, upper);
        QFETCH(QList<QPointF>, outside);
        // Both logs are plotted by entry position, so each reading sits at its position from 1.
        PlotLogs logs{{PlotData{"File 1", {{1, 18}, {2, 20}, {3, 23}, {4, 25}, {5, 27}}, false, 0, {}}, PlotData{"File 2", {{1, 19}, {2, 26}}, false, 0, {}}},
                      {1, 2}};
        PlotWindow plot(logs, {0, 1}, Limits{lower, upper}, m_dialogs);
        plot.resize(800, 500);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        LogChart *chart = plot.chart();
        QVERIFY(chart->limitBand() != nullptr);
        // outside() lists the marks log by log, each in reading order.
        QCOMPARE(chart->outside(), outside);
        // Both limits are in view.
        QVERIFY(plot.readingAxis()->min() < lower.value_or(18) && plot.readingAxis()->max() > upper.value_or(27));

        // Each edge of the band is two points spanning the x axis's current range, so after zoom
        // or pan they must be rebuilt from the new axes.
        const auto checkBand = [&] {
            const QList<QPointF> top = pointsOf(chart->limitBand()->upperSeries());
            const QList<QPointF> bottom = pointsOf(chart->limitBand()->lowerSeries());
            const qreal topY = upper.value_or(plot.readingAxis()->max());
            const qreal bottomY = lower.value_or(plot.readingAxis()->min());
            QCOMPARE(top, (QList<QPointF>{{plot.xAxis()->min(), topY}, {plot.xAxis()->max(), topY}}));
            QCOMPARE(bottom, (QList<QPointF>{{plot.xAxis()->min(), bottomY}, {plot.xAxis()->max(), bottomY}}));
        };
        checkBand();
        // Plus zooms in, then Left and Up pan; the band must still span the new ranges.
        QTest::keyClick(plot.view(), Qt::Key_Plus);
        QTest::keyClick(plot.view(), Qt::Key_Left);
        QTest::keyClick(plot.view(), Qt::Key_Up);
        checkBand();

        // A log taken out of the chart takes its marks with it.
        plot.fileList()->item(0)->setCheckState(Qt::Unchecked);
        QList<QPointF> ofTheSecond;
        for (const QPointF &point : outside) {
            // Readings 19 and 26 occur only in File 2, so picking them by y keeps exactly its
            // marks.
            if (point.y() == 19 || point.y() == 26)
                ofTheSecond << point;
        }
        QCOMPARE(chart->outside(), ofTheSecond);
    }

    // The chart draws into any painter, away from every window: the lines in their
    // colours, the band and the marks of the readings outside.
    void drawnIntoAnImage()
    {
        // A chart built without any window, with limits 21 and 29.5: the first log falls below at
        // 20 and the second rises above at 30 and 31.
        LogChart chart({minutes("File 1", QDate(2006, 3, 5), {20, 22, 24, 22, 20}), minutes("File 2", QDate(2006, 3, 5), {30, 31, 30, 29, 30})},
                       Limits{21, 29.5});
        QImage image(640, 400, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            chart.drawInto(painter, QRectF(0, 0, 640, 400));
        }
        // drawInto lays out the plot area from the rectangle it is given.
        QVERIFY(chart.plotArea().width() > 300);
        // Colours count as the same within 24 per channel, allowing for antialiased edges and
        // blending.
        const auto near = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
        };
        // The band colour is painted over a white pixel to get the colour it shows on the white
        // image, its alpha blended in.
        const QColor band = [&] {
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::white);
            QPainter painter(&blank);
            painter.fillRect(blank.rect(), chart.limitBand()->color());
            painter.end();
            return blank.pixelColor(0, 0);
        }();
        QList<QColor> wanted{chart.colour(0), chart.colour(1), LogChart::outsideColour(), band};
        QList<bool> found(wanted.size(), false);
        // Scans every pixel for each wanted colour, since thin lines and marks may cover only a
        // few.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                for (qsizetype i = 0; i < wanted.size(); ++i)
                    found[i] = found[i] || near(image.pixelColor(x, y), wanted[i]);
        QCOMPARE(found, QList<bool>(wanted.size(), true));
        // Drawing into a painter leaves the chart in no scene.
        QCOMPARE(chart.scene(), nullptr);
    }

    // Printed, the legend names every log whole, wrapped where it needs to be, however
    // many logs and however long their names; the page's text holds each.
    void printedLegendIsWhole()
    {
        QList<PlotData> logs;
        QStringList names;
        // Eight logs on different days, each name long enough to need wrapping in the legend.
        for (int f = 1; f <= 8; ++f) {
            names << QStringLiteral("File %1, 0%1.02.2006, cold room %1 beside the loading bay of the north hall").arg(f);
            logs << minutes(names.constLast(), QDate(2006, 2, f), {qreal(f), qreal(f + 1)});
        }
        LogChart chart(logs);
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("legend.pdf"));
        {
            QPdfWriter writer(pdf);
            // At 1200 dots per inch the page is wide in device units, so the scale below is large.
            writer.setResolution(1200);
            QPainter painter(&writer);
            // As the report lays it out: at a window's width, scaled to the page.
            const qreal scale = writer.width() / 900.0;
            painter.scale(scale, scale);
            // The chart is drawn 900 units wide and half the page tall, in the scaled units.
            chart.drawInto(painter, QRectF(0, 0, 900, writer.height() / scale / 2));
        }
        // Gives a message naming the missing tool and its package; the check stops here if
        // pdftotext is absent.
        const QString missing = missingTools({QStringLiteral("pdftotext")}, QStringLiteral("poppler-utils"));
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QProcess pdftotext;
        // An output name of "-" makes pdftotext write the text to standard output.
        pdftotext.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(30000));
        // simplified() turns the line breaks of wrapped names into single spaces, so a wrapped
        // name still matches whole.
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
        for (const QString &name : names)
            QVERIFY2(text.contains(name), qPrintable(name + QStringLiteral(" not in: ") + text));
        QVERIFY(chart.legend()->isVisible()); // the chart's own comes back for the screen
    }

    // A log's line breaks where its readings lie more than an hour apart, whether it is
    // read whole or followed as it arrives; a log along entry positions has no gaps.
    void logLineBreaksWhereReadingsLieAnHourApart_data()
    {
        QTest::addColumn<QStringList>("stamps");
        QTest::addColumn<QList<qsizetype>>("breaks");
        // A break is the index of the point where a new piece starts: 12:00 is point 2, two hours
        // after 10:01.
        QTest::newRow("two hours between readings") << QStringList{"10:00", "10:01", "12:00", "12:01"} << QList<qsizetype>{2};
        // Exactly 60 minutes is not more than an hour, so the line stays joined.
        QTest::newRow("an hour to the minute is joined") << QStringList{"10:00", "11:00", "11:01"} << QList<qsizetype>{};
        // 22:00 to 23:59 breaks at point 1. 23:59 to 00:30 the next day is 31 minutes and stays
        // joined. 00:30 to 07:00 breaks at point 3.
        QTest::newRow("overnight") << QStringList{"22:00", "23:59", "00:30", "07:00"} << QList<qsizetype>{1, 3};
        // An unreadable stamp puts the log along entry positions, where there are no gaps to break
        // at.
        QTest::newRow("a stamp that cannot be read") << QStringList{"10:00", "--:--", "14:00"} << QList<qsizetype>{};
    }
    void logLineBreaksWhereReadingsLieAnHourApart()
    {
        QFETCH(QStringList, stamps);
        QFETCH(QList<qsizetype>, breaks);
        LogStore store;
        addStampedFile(store, 1, stamps);
        const LogFile &file = store.LogFiles[1];
        const PlotData whole = lmrk::drawing::plotData(file, 1, file.Count());
        QCOMPARE(whole.breaks, breaks);
        // PlotPoints builds the same data one entry at a time through extendTo, the way a log
        // grows while it arrives.
        lmrk::drawing::PlotPoints arriving(file, 1);
        for (qsizetype taken = 1; taken <= file.Count(); ++taken)
            arriving.extendTo(file, taken);
        QCOMPARE(arriving.data(), whole);

        LogChart chart({whole});
        // n breaks cut the line into n + 1 pieces, each drawn as its own series.
        QCOMPARE(linesDrawn(chart), int(breaks.size()) + 1);
    }

    // An instrument's history is drawn a line for each file or as one line, broken where
    // readings lie more than an hour apart and where a file ends: no line crosses a gap.
    void historyLinesBreakAtGapsAndFileEnds_data()
    {
        QTest::addColumn<bool>("timed");
        QTest::addColumn<HistoryLines>("lines");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<QList<qsizetype>>>("breaks");
        QTest::addColumn<int>("piecesDrawn");
        // File 1 breaks at its two-hour gap and file 2 has one point: three pieces over two lines.
        QTest::newRow("a line for each file") << true << HistoryLines::PerFile
                                              << QStringList{"File 1, 05/03/2026, download 7", "File 2, 05/03/2026, download 9"}
                                              << QList<QList<qsizetype>>{{2}, {}} << 3;
        // On one line, 2 is the gap and 4 is where file 1 ends, giving three pieces.
        QTest::newRow("one line") << true << HistoryLines::One << QStringList{"LR-1001"} << QList<QList<qsizetype>>{{2, 4}} << 3;
        // Without times the gap cannot be seen: only the file's end breaks the line.
        QTest::newRow("one line, a file without times") << false << HistoryLines::One << QStringList{"LR-1001"}
                                                        << QList<QList<qsizetype>>{{4}} << 2;
    }
    void historyLinesBreakAtGapsAndFileEnds()
    {
        QFETCH(bool, timed);
        QFETCH(HistoryLines, lines);
        QFETCH(QStringList, titles);
        QFETCH(QList<QList<qsizetype>>, breaks);
        QFETCH(int, piecesDrawn);
        LogStore store;
        addStampedFile(store, 1, {"10:00", "10:01", "12:00", "12:01"});
        addStampedFile(store, 2, {timed ? "12:02" : "--:--"});
        // Origins are indexed by slot, with slot 0 unused. The second value of each broughtBy pair
        // appears in the per-file titles as the download number.
        QList<lmrk::exchange_formats::LogOrigin> origins(3);
        origins[1].broughtBy = {{4, 7}};
        origins[2].broughtBy = {{1, 9}};
        const QList<PlotData> logs = lmrk::drawing::historyPlotData(store, "LR-1001", lines, origins);
        QStringList seenTitles;
        QList<QList<qsizetype>> seenBreaks;
        qsizetype points = 0;
        for (const PlotData &log : logs) {
            seenTitles << log.title;
            seenBreaks << log.breaks;
            points += log.points.size();
        }
        QCOMPARE(seenTitles, titles);
        QCOMPARE(seenBreaks, breaks);
        // 4 + 1 points in every case, however the lines are split.
        QCOMPARE(points, 5);

        // As a window shows it: in a scene, with its legend.
        QGraphicsScene scene;
        LogChart chart(logs);
        // Placed in a scene, so the legend is laid out as a window would show it.
        scene.addItem(&chart);
        chart.resize(640, 400);
        QCOMPARE(linesDrawn(chart), piecesDrawn);
        // Only each log's own line is in the legend.
        int named = 0;
        // Pieces after the first are extra series whose markers are hidden, so the visible markers
        // number the logs.
        for (QLegendMarker *marker : chart.legend()->markers())
            named += marker->isVisible() ? 1 : 0;
        QCOMPARE(named, int(logs.size()));
    }

    // Arrows pan by a tenth of the plot, + and - zoom, Home shows everything again.
    void keysPanAndZoom_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<qreal>("acrossShift");
        QTest::addColumn<qreal>("upShift");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("Right") << int(Qt::Key_Right) << 0.1 << 0.0 << 1.0;
        QTest::newRow("Left") << int(Qt::Key_Left) << -0.1 << 0.0 << 1.0;
        QTest::newRow("Up") << int(Qt::Key_Up) << 0.0 << 0.1 << 1.0;
        QTest::newRow("Down") << int(Qt::Key_Down) << 0.0 << -0.1 << 1.0;
        // + shrinks both spans to 0.8 of their size, and - grows them by 1.25, its inverse.
        QTest::newRow("+") << int(Qt::Key_Plus) << 0.0 << 0.0 << 0.8;
        QTest::newRow("-") << int(Qt::Key_Minus) << 0.0 << 0.0 << 1.25;
    }
    void keysPanAndZoom()
    {
        QFETCH(int, key);
        QFETCH(qreal, acrossShift);
        QFETCH(qreal, upShift);
        QFETCH(qreal, scale);
        WindowRig rig;
        addFile(rig->store(), 3, QStringLiteral("05/03/2006"), {{"12:30", 10}, {"12:40", 20}, {"12:50", 15}, {"13:30", 30}});
        PlotWindow *plot = plotOf(rig, 0);
        QVERIFY(plot != nullptr);
        plot->show();
        plot->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(plot));
        // The view must have focus as soon as the window is active, so keys reach it without a
        // click.
        QCOMPARE(QApplication::focusWidget(), plot->view());
        const Ranges full = rangesOf(plot);
        const qreal across = full.right - full.left;
        const qreal up = full.top - full.bottom;

        QTest::keyClick(plot->view(), Qt::Key(key));
        const Ranges moved = rangesOf(plot);
        // The shift of each axis's centre, compared with a tenth of its span; zooming keeps the
        // centre where it was.
        const qreal centreAcross = (moved.left + moved.right - full.left - full.right) / 2;
        const qreal centreUp = (moved.bottom + moved.top - full.bottom - full.top) / 2;
        QVERIFY2(qAbs(centreAcross - acrossShift * across) < 0.01 * across, qPrintable(QString::number(centreAcross / across)));
        QVERIFY2(qAbs(centreUp - upShift * up) < 0.01 * up, qPrintable(QString::number(centreUp / up)));
        // Span ratios must equal the scale within 1%: 1.0 for the pan keys.
        QVERIFY2(qAbs((moved.right - moved.left) / across - scale) < 0.01, qPrintable(QString::number((moved.right - moved.left) / across)));
        QVERIFY2(qAbs((moved.top - moved.bottom) / up - scale) < 0.01, qPrintable(QString::number((moved.top - moved.bottom) / up)));

        QTest::keyClick(plot->view(), Qt::Key_Home);
        QVERIFY(rangesOf(plot) == full);
        // Reset Zoom does the same.
        QTest::keyClick(plot->view(), Qt::Key(key));
        plot->resetButton()->click();
        QVERIFY(rangesOf(plot) == full);
    }

    // Dragged with the middle button, the chart follows the pointer.
    void middleButtonDragPans()
    {
        WindowRig rig;
        addFile(rig->store(), 3, QStringLiteral("05/03/2006"), {{"12:30", 10}, {"12:40", 20}, {"12:50", 15}, {"13:30", 30}});
        PlotWindow *plot = plotOf(rig, 0);
        QVERIFY(plot != nullptr);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot));
        const Ranges full = rangesOf(plot);
        const QRectF area = plot->chart()->plotArea();
        QWidget *viewport = plot->view()->viewport();
        const QPoint from = plot->view()->mapFromScene(plot->chart()->mapToScene(area.center()));
        // Moves a quarter of the plot's width to the right and a fifth of its height down.
        const QPoint by(qRound(area.width() / 4), qRound(area.height() / 5));
        QTest::mousePress(viewport, Qt::MiddleButton, {}, from);
        // Two moves, so the drag passes through a middle position as a real one would.
        QTest::mouseMove(viewport, from + by / 2);
        QTest::mouseMove(viewport, from + by);
        QTest::mouseRelease(viewport, Qt::MiddleButton, {}, from + by);
        const Ranges moved = rangesOf(plot);
        const qreal across = full.right - full.left;
        const qreal up = full.top - full.bottom;
        // To the right and down: earlier times and higher readings come into view.
        QVERIFY2(qAbs((full.left - moved.left) / across - by.x() / area.width()) < 0.01, qPrintable(QString::number(moved.left)));
        QVERIFY2(qAbs((moved.bottom - full.bottom) / up - by.y() / area.height()) < 0.01, qPrintable(QString::number(moved.bottom)));
        // Panning keeps the horizontal span exactly.
        QCOMPARE(moved.right - moved.left, across);
        // No rectangle was dragged: nothing zoomed.
        QVERIFY(qAbs((moved.top - moved.bottom) - up) < 1e-9 * up);
    }

    // Plot Current Log during a download at line speed follows the log being received,
    // redrawn a few times a second, and is the plot of the whole download once it ends.
    void livePlotDuringADownload()
    {
        SimScenario scenario;
        // The simulated instrument lists two logs; the second ends up with 30 points.
        scenario.listing = listing::datalog(2, 30);
        DownloadRig d(m_settings, scenario);
        // A 250 ms interval spaces the live redraws, so many lines arrive between two redraws.
        d.rig->livePlotInterval = std::chrono::milliseconds(250);
        PlotWindow *live = nullptr;
        QList<qsizetype> seen; // the points drawn as each line arrived
        int lines = 0;
        // Runs after each batch of lines and records the point count the newest line has at that
        // moment.
        QObject::connect(&*d.rig, &lmrk::window::LMRK::linesArrived, &*d.rig, [&] {
            ++lines;
            // The plot opens once the limits are read, while the lines go on coming.
            if (lines == 6)
                d.rig->plotAction()->trigger();
            // The window is looked up after each batch until it exists, since it opens only after
            // the limits are read.
            if (live == nullptr)
                live = d.rig->findChild<PlotWindow *>();
            if (live != nullptr)
                seen << (live->chart()->logCount() == 0 ? 0 : live->chart()->line(live->chart()->logCount() - 1)->count());
        });
        d.download();
        QVERIFY(live != nullptr);
        // After the download ends the window no longer follows it.
        QVERIFY(!live->following());
        QCOMPARE(d.rig->store().FilesDownloaded, 2);

        // It gained points while the listing came, in few redraws.
        QList<qsizetype> steps;
        // Repeated counts collapse into distinct steps; each step is one redraw.
        for (const qsizetype count : std::as_const(seen)) {
            if (steps.isEmpty() || count != steps.last())
                steps << count;
        }
        QVERIFY2(steps.size() >= 3, qPrintable(QString::number(steps.size())));
        // Fewer than a third as many redraws as batches shows the redraws were spaced, not made
        // for every line.
        QVERIFY2(steps.size() * 3 < lines, qPrintable(QStringLiteral("%1 redraws for %2 lines").arg(steps.size()).arg(lines)));
        // The first count seen is under the full 30, so the plot was open before the log was
        // complete.
        QVERIFY(seen.first() < 30);

        // The same as the plot opened now on the file received last.
        PlotWindow *ordinary = plotAfter(d.rig, live, 1);
        QVERIFY(ordinary != nullptr);
        QCOMPARE(listed(live), listed(ordinary));
        // The live window lists both files, with the last one received checked.
        QCOMPARE(listed(live), (QStringList{"[ ] " + ordinary->chart()->log(0).title, "[x] " + ordinary->chart()->log(1).title}));
        QCOMPARE(live->chart()->logCount(), 2);
        for (qsizetype i = 0; i < 2; ++i) {
            QVERIFY(live->chart()->log(i) == ordinary->chart()->log(i));
            QCOMPARE(pointsOf(live->chart()->line(i)), pointsOf(ordinary->chart()->line(i)));
        }
        QCOMPARE(live->chart()->log(1).points.size(), 30);
        QVERIFY(live->chart()->log(1).againstTime);
        QCOMPARE(live->windowTitle(), ordinary->windowTitle());
        // The axis ranges match the ordinary plot's exactly.
        QVERIFY(rangesOf(live) == rangesOf(ordinary));
    }

    void aFullLogOf32700Entries()
    {
        WindowRig rig;
        QList<Entry> entries;
        for (int i = 0; i < 32700; ++i)
            entries << Entry{QStringLiteral("%1:%2").arg(i / 60 % 24, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
                             float(90 + i % 97 / 8.0)};
        addFile(rig->store(), 1, QStringLiteral("05/03/2006"), entries);
        PlotWindow *plot = plotOf(rig, 0);
        QVERIFY(plot != nullptr);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot));
        const QList<QPointF> &points = plot->chart()->log(0).points;
        QCOMPARE(points.size(), 32700);
        // Point markers are off for a log this long.
        QVERIFY(!plot->series()->pointsVisible());
        QVERIFY(qobject_cast<QCategoryAxis *>(plot->xAxis()) != nullptr);
        // Entry 32,700 is 32,699 minutes after the first: 22 days, 16 hours and 59 minutes.
        QCOMPARE(points.last().x(), at(2006, 3, 27, 16, 59));

        // The line drawn has a few points for each pixel column, and draws the same: the
        // first and last point, and the lowest and highest of every column.
        const QList<QPointF> drawn = pointsOf(plot->series());
        // Pixel columns of the plot area, rounded up.
        const qreal columns = std::ceil(plot->chart()->plotArea().width());
        // At most four points per column, plus two columns' worth of slack for the edges.
        QVERIFY2(drawn.size() <= 4 * (columns + 2), qPrintable(QString::number(drawn.size())));
        QCOMPARE(drawn.first(), points.first());
        QCOMPARE(drawn.last(), points.last());
        QVERIFY(std::is_sorted(drawn.cbegin(), drawn.cend(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
        const qreal left = plot->xAxis()->min();
        // perColumn is the time span of one pixel column, used to group points by column.
        const qreal perColumn = (plot->xAxis()->max() - left) / columns;
        QMap<qint64, std::pair<qreal, qreal>> wanted;
        QMap<qint64, std::pair<qreal, qreal>> got;
        // Keeps the lowest and highest reading seen in each column.
        const auto take = [&](QMap<qint64, std::pair<qreal, qreal>> &extremes, QPointF point) {
            const qint64 column = qint64(std::floor((point.x() - left) / perColumn));
            auto found = extremes.find(column);
            if (found == extremes.end())
                extremes.insert(column, {point.y(), point.y()});
            else
                *found = {qMin(found->first, point.y()), qMax(found->second, point.y())};
        };
        for (const QPointF &point : points)
            take(wanted, point);
        for (const QPointF &point : drawn) {
            // Every drawn point must be a real entry, not a computed one.
            QVERIFY(points.contains(point));
            take(got, point);
        }
        // The drawn points must give the same lowest and highest reading for every column as all
        // the points do.
        QCOMPARE(got, wanted);

        // Zoomed in to a few entries a column, every entry in view is drawn.
        const QPointF middle = points[16000];
        // A rectangle 4 pixels wide around entry 16000 and 400 tall, so the zoom is narrow in
        // time.
        plot->chart()->zoomIn(QRectF(plot->chart()->mapToPosition(middle) - QPointF(2, 200), QSizeF(4, 400)));
        const QList<QPointF> closer = pointsOf(plot->series());
        QVERIFY(closer.contains(middle));
        qsizetype inView = 0;
        for (const QPointF &point : closer)
            inView += point.x() >= plot->xAxis()->min() && point.x() <= plot->xAxis()->max() ? 1 : 0;
        const qsizetype wantedInView = std::count_if(points.cbegin(), points.cend(), [&](QPointF p) {
            return p.x() >= plot->xAxis()->min() && p.x() <= plot->xAxis()->max();
        });
        // Zoomed this far, every entry inside the axis range is drawn and none is thinned out.
        QCOMPARE(inView, wantedInView);
    }
};

// QTEST_MAIN creates the application object the widgets need before the slots run.
QTEST_MAIN(PlotTest)
#include "tst_plot.moc"
