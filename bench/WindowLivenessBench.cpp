/*
 * Measures how live the window stays while full downloads from an unpaced simulator run back to
 * back for about 3.5 s. Each tick of the window's Timer1 is timed. A ClickProbe posts a press and
 * release to the file list's viewport every 50 ms and times how late each press reaches it. Both
 * can be handled only while events are processed inside a download's click, because the loop never
 * returns to the event loop. The widest tick gap, the slowest press and the count of presses
 * handled are then emitted.
 */
#include "Areas.h"
#include "BenchServices.h"
#include "ChildProcesses.h"
#include "Figures.h"
#include "window/ListBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace lmrk::bench {

namespace {

// Records how late posted clicks on the file list are handled.
class ClickProbe : public QObject
{
public:
    // The filter is installed before the timer starts, so every posted press can be seen; each
    // posting restarts m_posted, so a press is timed from the latest posting.
    explicit ClickProbe(QWidget *target) : m_target(target)
    {
        target->installEventFilter(this);
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_posted.start();
            const QPointF at(2, 2);
            QCoreApplication::postEvent(m_target, new QMouseEvent(QEvent::MouseButtonPress, at, m_target->mapToGlobal(at),
                                                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(m_target, new QMouseEvent(QEvent::MouseButtonRelease, at, m_target->mapToGlobal(at),
                                                                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        });
        m_timer.start();
    }
    double worstMs() const { return m_worstMs; }
    int handled() const { return m_handled; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // isValid() skips any press that reaches the viewport before the timer has posted
        // anything.
        if (watched == m_target && event->type() == QEvent::MouseButtonPress && m_posted.isValid()) {
            m_worstMs = qMax(m_worstMs, m_posted.nsecsElapsed() / 1e6);
            ++m_handled;
        }
        // Returning false lets the press reach the list as a user's click would, so handling it
        // stays part of the run's work.
        return false;
    }

private:
    QWidget *m_target;
    QTimer m_timer;
    QElapsedTimer m_posted;
    // The longest delay seen, in ms, from a posting to its press reaching the filter.
    double m_worstMs = 0;
    int m_handled = 0;
};

} // namespace

// Unpaced full downloads back to back for a few seconds, events running only inside
// them: how late the clock ticks and how long a click waits.
int benchWindow()
{
    BenchServices b;
    SimProcess sim(b.settings, {QStringLiteral("--generate"), QStringLiteral("100,326"), QStringLiteral("--unpaced")});
    window::LMRK window(b.forWindow());
    showSettled(window);
    // Start right after a clock tick, then note every tick until the downloads end.
    QEventLoop tickWait;
    // Waiting for one timeout first puts the clock's zero on a tick.
    QObject::connect(&window.Timer1, &QTimer::timeout, &tickWait, &QEventLoop::quit);
    tickWait.exec();
    QElapsedTimer clock;
    clock.start();
    // The list starts at 0 and gets the end time appended, so the spans before the first tick and
    // after the last are counted too; for example, 0, 1.0, 2.3 and an end of 3.6 give a widest gap
    // of 1.3 s.
    QList<double> ticks{0};
    QObject::connect(&window.Timer1, &QTimer::timeout, &window, [&] { ticks << clock.nsecsElapsed() / 1e9; });
    ClickProbe probe(window.lHeaders->viewport());
    int downloads = 0;
    // The clock is checked only between downloads, so the last one can run past 3.5 s.
    while (clock.elapsed() < 3500) {
        window.b_readDatalog->click();
        ++downloads;
    }
    ticks << clock.nsecsElapsed() / 1e9;
    double worstGap = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i)
        worstGap = qMax(worstGap, ticks[i] - ticks[i - 1]);
    // Only the store left by the last download is checked.
    const bool complete = window.store().FilesDownloaded == 100;
    emitFigure({QStringLiteral("window: full downloads back to back"), double(downloads), QStringLiteral("downloads"),
                QStringLiteral("all complete"), complete});
    emitBelow(QStringLiteral("window: largest gap between clock ticks"), worstGap, QStringLiteral("s"), 1.2);
    emitBelow(QStringLiteral("window: slowest click handled"), probe.worstMs(), QStringLiteral("ms"), 100);
    emitFigure({QStringLiteral("window: clicks handled meanwhile"), double(probe.handled()), QStringLiteral("clicks"),
                QStringLiteral("> 0"), probe.handled() > 0});
    return 0;
}

} // namespace lmrk::bench
