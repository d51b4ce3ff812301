#include "Areas.h"
#include "BenchFailure.h"
#include "BenchServices.h"
#include "Figures.h"
#include "SampleData.h"
#include "window/PlotWindow.h"

#include <QAction>
#include <QChartView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineSeries>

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
    const bool complete = plot->series()->count() == entries && plot->chart()->plotArea().width() > 0;
    emitFigure({QStringLiteral("plot: every point in the series"), double(complete), QString(), QStringLiteral("1"), complete});
    return 0;
}

} // namespace lmrk::bench
