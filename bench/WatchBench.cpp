#include "Areas.h"
#include "BenchFailure.h"
#include "ChildProcesses.h"
#include "CliRuns.h"
#include "Figures.h"
#include "Listing.h"
#include "ResourceUse.h"
#include "SimulatedInstrument.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace lmrk::bench {

namespace {

SimScenario instrument(const QByteArray &serial, const QByteArray &listing, bool paced)
{
    SimScenario scenario;
    scenario.serial = serial;
    scenario.listing = listing;
    scenario.paced = paced;
    return scenario;
}

// lmrk-cli watch over four ports, its summaries read as they come.
class Watching
{
public:
    Watching(const TempSettings &settings, const QStringList &ports, const QString &log)
    {
        QStringList arguments{QStringLiteral("watch"), QStringLiteral("--json")};
        for (const QString &port : ports)
            arguments << QStringLiteral("--port") << port;
        m_process.setStandardErrorFile(log);
        startCli(m_process, settings, arguments);
    }

    // Until `count` downloads are summed up on standard output.
    void waitForDownloads(int count, const QString &what)
    {
        while (m_out.count('\n') < count) {
            if (!m_process.waitForReadyRead(30000))
                fail(QStringLiteral("watch did not %1 within 30 s").arg(what));
            m_out += m_process.readAllStandardOutput();
        }
    }

    qint64 pid() { return m_process.processId(); }

    // Seconds from the signal to the end.
    double stop(int signal)
    {
        QElapsedTimer timer;
        timer.start();
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(10000))
            fail(QStringLiteral("watch did not end within 10 s of the signal"));
        return timer.nsecsElapsed() / 1e9;
    }

private:
    ChildProcess m_process;
    QByteArray m_out;
};

// Seconds from the link's making to the instrument's first question.
double untilAsked(const SimulatedInstrument &sim, const QString &link)
{
    QElapsedTimer timer;
    timer.start();
    if (!QFile::link(sim.devicePath(), link))
        fail(QStringLiteral("cannot make the link %1").arg(link));
    if (!sim.waitForCommands(1, 30000))
        fail(QStringLiteral("watch did not ask the instrument at %1 within 30 s").arg(link));
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

// watch over four ports: the CPU it takes while nothing comes (two ports downloaded and
// staying, two empty), how soon an instrument plugged in is asked, and how soon a stop
// in mid-download ends it.
int benchWatch(int seconds)
{
    TempSettings settings;
    QTemporaryDir dir;
    QStringList ports;
    for (const char *name : {"a", "b", "c", "d"})
        ports << dir.filePath(QString::fromLatin1(name));
    SimulatedInstrument first(instrument("LR-1", listing::datalog(2, 20), false));
    SimulatedInstrument second(instrument("LR-2", listing::datalog(2, 20), false));
    if (!QFile::link(first.devicePath(), ports.at(0)) || !QFile::link(second.devicePath(), ports.at(1)))
        fail(QStringLiteral("cannot make the links in %1").arg(dir.path()));
    Watching watch(settings, ports, dir.filePath(QStringLiteral("watch.log")));
    watch.waitForDownloads(2, QStringLiteral("download the two instruments there at the start"));

    const double before = processCpuSeconds(watch.pid());
    QElapsedTimer idle;
    idle.start();
    QThread::sleep(seconds);
    const double after = processCpuSeconds(watch.pid());
    if (before < 0 || after < 0)
        fail(QStringLiteral("the CPU time of watch cannot be read from /proc"));
    const double share = (after - before) / (idle.nsecsElapsed() / 1e9) * 100;
    emitBelow(QStringLiteral("watch: %1 s idle over 4 ports, CPU").arg(seconds), share, QStringLiteral("% of a core"), 0.1);

    SimulatedInstrument third(instrument("LR-3", listing::datalog(2, 20), false));
    const double thirdAsked = untilAsked(third, ports.at(2));
    watch.waitForDownloads(3, QStringLiteral("download the instrument plugged in"));
    // Paced and long, so that the stop comes in mid-listing.
    SimulatedInstrument fourth(instrument("LR-4", listing::datalog(3, 100), true));
    const double fourthAsked = untilAsked(fourth, ports.at(3));
    emitBelow(QStringLiteral("watch: port appears to download begun (worse of 2)"), std::max(thirdAsked, fourthAsked),
              QStringLiteral("s"), 2);
    if (!fourth.waitForCommands(2, 10000))
        fail(QStringLiteral("the listing of the fourth instrument was not asked for"));
    QThread::msleep(500);
    emitBelow(QStringLiteral("watch: SIGTERM in mid-download to exit"), watch.stop(SIGTERM), QStringLiteral("s"), 1);
    return 0;
}

} // namespace lmrk::bench
