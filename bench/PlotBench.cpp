#include "Areas.h"
#include "BenchFailure.h"
#include "BenchServices.h"
#include "Figures.h"
#include "ChildProcesses.h"
#include "ResourceUse.h"
#include "SampleData.h"
#include "store/LogStore.h"
#include "window/PlotWindow.h"

#include <QAction>
#include <QChartView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineSeries>

#include <functional>
#include <memory>

namespace lmrk::bench {

namespace {

// Holds a widget's first paint until it has been done, and notes when.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *widget, QEventLoop &done) : m_done(done) { widget->installEventFilter(this); }
    qint64 paintedAt() const { return m_paintedAt; }
    QElapsedTimer timer;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        m_paintedAt = timer.nsecsElapsed();
        m_done.quit();
        return true;
    }

private:
    QEventLoop &m_done;
    qint64 m_paintedAt = 0;
};

// Counts a widget's paints.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Limits that a few readings of fillStore()'s (90 to 102) cross.
const analysis::Limits kLimits{91.0, 101.0};

// The time from asking for `plot` until its chart is first drawn, in ms.
double firstDrawn(const std::function<window::PlotWindow *()> &plot)
{
    QEventLoop painted;
    QElapsedTimer timer;
    timer.start();
    window::PlotWindow *shown = plot();
    if (shown == nullptr)
        fail(QStringLiteral("no plot window was shown"));
    FirstPaint firstPaint(shown->view()->viewport(), painted);
    firstPaint.timer = timer;
    painted.exec();
    return firstPaint.paintedAt() / 1e6;
}

// Ten logs of 32,700 entries, every one checked, with limits, until first drawn.
void benchTenLogs(BenchServices &b)
{
    constexpr int files = 10;
    constexpr int entries = 32700;
    store::LogStore store;
    fillStore(store, files, files * entries, true);
    std::unique_ptr<window::PlotWindow> plot;
    const double drawn = firstDrawn([&] {
        plot = std::make_unique<window::PlotWindow>(window::plotLogs(store), QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, kLimits,
                                                    b.dialogs);
        plot->setAttribute(Qt::WA_DeleteOnClose, false);
        plot->show();
        return plot.get();
    });
    emitBelow(QStringLiteral("plot: first draw, 10 logs of 32700 points with limits"), drawn, QStringLiteral("ms"), 300);
    qsizetype points = 0;
    for (qsizetype i = 0; i < plot->chart()->logCount(); ++i)
        points += plot->chart()->isShown(i) && plot->chart()->line(i)->count() > 0 ? plot->chart()->log(i).points.size() : 0;
    const bool complete = points == files * entries && !plot->chart()->outside().isEmpty();
    emitFigure({QStringLiteral("plot: 10 logs, every entry in the plot, their lines and the marks outside drawn"), double(complete), QString(), QStringLiteral("1"),
                complete});
}

} // namespace

// Data, Plot Current Log on a full file of 32,700 entries, until the chart is first drawn.
int benchPlot()
{
    constexpr int entries = 32700;
    BenchServices b;
    window::LMRK window(b.forWindow());
    fillStore(window.store(), 1, entries, true);
    window.SelectedFile = 1;
    window.update_file(1);
    showSettled(window);

    QEventLoop painted;
    std::unique_ptr<FirstPaint> firstPaint;
    QElapsedTimer timer;
    timer.start();
    // The plot window is built and shown inside the command; its view paints once the
    // window's events run.
    window.plotAction()->trigger();
    const double built = timer.nsecsElapsed() / 1e9;
    auto *plot = window.findChild<window::PlotWindow *>();
    if (plot == nullptr)
        fail(QStringLiteral("Plot Current Log showed no plot window"));
    firstPaint = std::make_unique<FirstPaint>(plot->view()->viewport(), painted);
    firstPaint->timer = timer;
    painted.exec();
    const double drawn = firstPaint->paintedAt() / 1e9;
    emitFigure({QStringLiteral("plot: window built, 32700 points"), built * 1000, QStringLiteral("ms"), QString(), true});
    emitBelow(QStringLiteral("plot: first draw, 32700 points"), drawn * 1000, QStringLiteral("ms"), 200);
    // The first paint came after the chart was laid out, so it drew the line.
    const bool complete = plot->chart()->log(0).points.size() == entries && plot->series()->count() > 0
        && plot->chart()->plotArea().width() > 0;
    emitFigure({QStringLiteral("plot: every entry in the plot, its line drawn"), double(complete), QString(), QStringLiteral("1"), complete});
    benchTenLogs(b);
    return 0;
}

// The window downloading 5 files of 99 entries at 9600 baud in 16-byte bursts, without
// the archive (whose work varies the most), three times with Plot Current Log opened at
// the first line and following the download and three times without: the CPU the plot
// adds, and how often it was drawn. Then what following costs once the log being
// received holds 32,700 entries: the CPU of redraws of 48 entries each (a second at
// line speed), one a second.
int benchLivePlot()
{
    BenchServices b;
    SimProcess sim(b.settings, {QStringLiteral("--generate"), QStringLiteral("5,99"), QStringLiteral("--burst"), QStringLiteral("16")});
    switchArchive(false);
    window::LMRK window(b.forWindow());
    showSettled(window);

    QList<double> alone;
    QList<double> following;
    QList<double> drawsPerSecond;
    bool complete = true;
    for (int i = 0; i < 3; ++i) {
        const TimedDownload without = timedDownload(window);
        alone << without.cpu / without.wall * 100;

        std::unique_ptr<PaintCount> paints;
        window::PlotWindow *plot = nullptr;
        const QMetaObject::Connection opening = QObject::connect(&window, &window::LMRK::linesArrived, &window, [&] {
            if (plot != nullptr)
                return;
            window.plotAction()->trigger();
            plot = window.findChild<window::PlotWindow *>();
            if (plot != nullptr)
                paints = std::make_unique<PaintCount>(plot->view()->viewport());
        });
        const TimedDownload with = timedDownload(window);
        QObject::disconnect(opening);
        following << with.cpu / with.wall * 100;
        if (plot == nullptr)
            fail(QStringLiteral("Plot Current Log showed no plot during the download"));
        drawsPerSecond << paints->count / with.wall;
        complete = complete && !plot->following() && plot->chart()->logCount() == 5 && plot->chart()->log(4).points.size() == 99;
        paints.reset();
        delete plot;
    }
    emitFigure({QStringLiteral("live plot: followed all 5 files to the end, 3 times"), double(complete), QString(), QStringLiteral("1"),
                complete});
    emitFigure({QStringLiteral("live plot: CPU of the download without it, median of 3"), median(alone), QStringLiteral("% of a core"),
                QString(), true});
    emitFigure({QStringLiteral("live plot: CPU of the download with it, median of 3"), median(following), QStringLiteral("% of a core"),
                QString(), true});
    emitBelow(QStringLiteral("live plot: CPU it adds at line speed, difference of the medians"), median(following) - median(alone),
              QStringLiteral("% of a core"), 1);
    emitBelow(QStringLiteral("live plot: paints a second while following, median of 3"), median(drawsPerSecond), QStringLiteral("/s"), 4);

    // A log of 32,700 entries arriving: the last 48 x 20 come in 20 redraws.
    constexpr int entries = 32700;
    constexpr int step = 48;
    constexpr int redraws = 20;
    store::LogStore full;
    fillStore(full, 1, entries, true);
    store::LogStore growing;
    growing.addFile() = full.LogFiles[1];
    growing.LogFiles[1].setCount(entries - step * redraws);
    window::PlotWindow plot(window::plotLogs(growing), {0}, kLimits, b.dialogs);
    plot.setAttribute(Qt::WA_DeleteOnClose, false);
    plot.show();
    plot.followDownload(growing, std::chrono::milliseconds(0));
    QCoreApplication::processEvents();
    PaintCount paints(plot.view()->viewport());
    const double cpu = cpuSeconds();
    for (int r = 0; r < redraws; ++r) {
        for (int j = 0; j < step; ++j) {
            const store::LogEntry &next = full.LogFiles[1].entry(growing.EntryCounter() + 1);
            growing.addEntry() = next;
        }
        plot.entriesArrived();
        // The redraw timer, then the chart's own updates and the paint.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        plot.view()->viewport()->repaint();
    }
    const double perRedraw = (cpuSeconds() - cpu) / redraws;
    const bool grown = plot.chart()->log(0).points.size() == entries && paints.count >= redraws;
    emitFigure({QStringLiteral("live plot: a log of 32700 entries followed to its end, every redraw painted"), double(grown), QString(),
                QStringLiteral("1"), grown});
    emitFigure({QStringLiteral("live plot: CPU of one redraw of a log of 32700 entries"), perRedraw * 1000, QStringLiteral("ms"), QString(),
                true});
    const double perSecond = 1000.0 / double(window::PlotWindow::kLiveInterval.count());
    emitBelow(QStringLiteral("live plot: CPU at its redraws a second of a log of 32700 entries"), perRedraw * perSecond * 100,
              QStringLiteral("% of a core"), 1);
    return 0;
}

} // namespace lmrk::bench
