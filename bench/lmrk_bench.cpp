// lmrk-bench: how fast LMRK downloads, how little it costs while it waits, how its
// reports grow, how live its window stays, and how fast the archive keeps, opens and
// lists downloads. Each benchmark runs in a process of its own (so peak memory is its
// own) against lmrk-sim on a pseudo-terminal.
#include "ArchiveSamples.h"
#include "ExchangeRig.h"
#include "PostgresServer.h"
#include "Listing.h"
#include "SameLogs.h"
#include "StatusRecorder.h"
#include "TestSupport.h"
#include "archive/Archive.h"
#include "archive/Journal.h"
#include "session/KeepDownload.h"
#include "archive/PendingDownloads.h"
#include "exchanges/CleanLine.h"
#include "exchange_formats/CsvFile.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "reports/LogReports.h"
#include "window/ArchiveBrowser.h"
#include "window/LMRK.h"
#include "window/ListBox.h"
#include "window/PlotWindow.h"

#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QLineSeries>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTextStream>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

#include <algorithm>
#include <vector>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace lmrk::archive;
using namespace lmrk::exchanges;
using namespace lmrk::session;
using namespace lmrk::link;
using namespace lmrk::store;
using namespace lmrk::text;
using namespace lmrk::window;

namespace {

struct Figure
{
    QString name;
    double value;
    QString unit;
    QString target; // e.g. "< 2"; empty for a figure that is only reported
    bool ok;
};

void emitFigure(const Figure &f)
{
    const QJsonObject o{{"name", f.name}, {"value", f.value}, {"unit", f.unit}, {"target", f.target}, {"ok", f.ok}};
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

void emitBelow(const QString &name, double value, const QString &unit, double limit)
{
    emitFigure({name, value, unit, QStringLiteral("< %1").arg(limit), value < limit});
}

// Of this process, or (RUSAGE_CHILDREN) of the child processes that have ended.
double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The part of cpuSeconds() spent in the program itself rather than in the kernel.
double userSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double peakMegabytes(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss / 1024.0;
}

// lmrk-sim as a process of its own, mapped to COM1. Started and ended by hand rather
// than by a QProcess: a QProcess adds its pipes and its child's exit to the event loop
// of this thread, which is the window's, and every wake-up of the window at line speed
// would then poll three descriptors that a user's window does not have.
class SimProcess
{
public:
    SimProcess(TempSettings &settings, const QStringList &arguments)
    {
        m_link = settings.path() + QStringLiteral("/COM1");
        QList<QByteArray> words{QByteArrayLiteral(LMRK_SIM_PROGRAM)};
        for (const QString &argument : arguments + QStringList{QStringLiteral("--link"), m_link})
            words << argument.toLocal8Bit();
        std::vector<char *> argv;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            qFatal("cannot make a pipe for lmrk-sim");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned = posix_spawn(&m_pid, argv.front(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0)
            qFatal("lmrk-sim did not start");
        // It says its device once the link exists, and nothing more on its output.
        pollfd ready{out[0], POLLIN, 0};
        char byte = 0;
        if (::poll(&ready, 1, 10000) != 1 || ::read(out[0], &byte, 1) != 1)
            qFatal("lmrk-sim did not start");
        ::close(out[0]);
        settings.mapCom(1, m_link);
    }
    ~SimProcess()
    {
        ::kill(m_pid, SIGTERM);
        for (int waited = 0; ::waitpid(m_pid, nullptr, WNOHANG) == 0; waited += 10) {
            if (waited == 5000)
                ::kill(m_pid, SIGKILL);
            ::usleep(10000);
        }
    }
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;
    QString device() const { return m_link; }

private:
    pid_t m_pid = 0;
    QString m_link;
};

// The reference: a plain reader that asks for the listing and copies the line to a file;
// with `quietMs`, first waiting until the line has been quiet that long, as every
// exchange of the program does before its first command.
double rawCapture(const QString &device, const QString &file, int quietMs = 0)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        qFatal("cannot open %s", qPrintable(device));
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIFLUSH);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(file));
    QElapsedTimer timer;
    timer.start();
    char buffer[65536];
    for (pollfd in{fd, POLLIN, 0}; quietMs > 0 && poll(&in, 1, quietMs) > 0;) {
        if (::read(fd, buffer, sizeof buffer) <= 0)
            qFatal("the raw capture failed");
    }
    if (::write(fd, "=\r\n", 3) != 3)
        qFatal("cannot write to %s", qPrintable(device));
    QByteArray tail;
    while (!tail.endsWith("Datalog ends\r\n")) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 5000) <= 0)
            qFatal("the raw capture stalled");
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            qFatal("the raw capture failed");
        out.write(buffer, got);
        tail = (tail + QByteArray(buffer, got)).right(16);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::close(fd);
    return seconds;
}

struct Bench
{
    TempSettings settings;
    ScriptedDialogs dialogs;
    FixedClock clock;
    SystemClipboard clipboard;
    FedPorts ports;
};

// Shows the window and lets it draw itself first, so that the first paint and font
// loading are not counted as the download's work.
void showSettled(LMRK &window)
{
    window.show();
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
}

struct TimedDownload
{
    double wall;
    double cpu;     // user and system time
    double userCpu; // user time alone
};

// Clicks "Read Datalog(s)"; the wall time and the CPU time of the whole download.
TimedDownload timedDownload(LMRK &window)
{
    const double cpu = cpuSeconds();
    const double user = userSeconds();
    QElapsedTimer timer;
    timer.start();
    window.b_readDatalog->click();
    return {timer.nsecsElapsed() / 1e9, cpuSeconds() - cpu, userSeconds() - user};
}

// Records how late posted clicks on the file list are handled.
class ClickProbe : public QObject
{
public:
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
        if (watched == m_target && event->type() == QEvent::MouseButtonPress && m_posted.isValid()) {
            m_worstMs = qMax(m_worstMs, m_posted.nsecsElapsed() / 1e6);
            ++m_handled;
        }
        return false;
    }

private:
    QWidget *m_target;
    QTimer m_timer;
    QElapsedTimer m_posted;
    double m_worstMs = 0;
    int m_handled = 0;
};

// Switches the archive on or off for the downloads after this, to tell the window's own
// cost from the archive's.
void switchArchive(bool on)
{
    QSettings user(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
    user.setValue(QStringLiteral("Archive/Enabled"), on);
    user.sync();
}

// A download's wall time beside the raw captures of the same bytes: the bare one, and
// the one that first waits for a quiet line. The program waits for a quiet line before
// it asks anything, so that no byte left from an earlier listing is taken for a reply;
// the capture that does the same is the like-for-like reference, and the target is
// held against it. `medians` names how the figures were taken, if it is to be said.
void emitAgainstCaptures(const QString &what, const QString &medians, double wall, double raw, double rawQuiet)
{
    emitFigure({what + QStringLiteral(": raw capture of the same bytes") + medians, raw, QStringLiteral("s"), QString(), true});
    emitFigure({what + QStringLiteral(": raw capture after the quiet line check") + medians, rawQuiet, QStringLiteral("s"),
                QString(), true});
    emitFigure({what + QStringLiteral(": wall time / raw capture"), wall / raw, QStringLiteral("x"), QString(), true});
    const double ratio = wall / rawQuiet;
    emitFigure({what + QStringLiteral(": wall time / raw capture after the quiet line check"), ratio, QStringLiteral("x"),
                QStringLiteral("<= 1.5"), ratio <= 1.5});
}

// A full instrument, unpaced, through the window with and without the archive, beside
// raw captures of the same bytes without and with the quiet line check every exchange
// starts with; each three times in turns, the medians compared. CPU time is the user and
// system time of the whole process, every thread, from the click to its return.
int benchFullInstrument()
{
    Bench b;
    SimProcess sim(b.settings, {QStringLiteral("--generate"), QStringLiteral("100,326"), QStringLiteral("--unpaced")});
    QTemporaryDir dir;
    LMRK window(WindowServices{b.dialogs, b.clock, b.clipboard, b.ports});
    showSettled(window);
    QList<double> raw, rawQuiet, wall, cpu, wallAlone, cpuAlone;
    bool complete = true;
    for (int run = 0; run < 3; ++run) {
        raw << rawCapture(sim.device(), dir.filePath(QStringLiteral("raw.txt")));
        rawQuiet << rawCapture(sim.device(), dir.filePath(QStringLiteral("raw.txt")), lmrk::exchanges::kQuietMs);
        for (const bool archived : {true, false}) {
            switchArchive(archived);
            const TimedDownload d = timedDownload(window);
            (archived ? wall : wallAlone) << d.wall;
            (archived ? cpu : cpuAlone) << d.cpu;
            window.List1->flush();
            complete = complete && window.store().FilesDownloaded == 100 && window.store().LogFiles[100].Count() == 326
                && window.List1->count() == 32705;
        }
    }
    emitFigure({QStringLiteral("full: lines downloaded"), double(window.List1->count()), QStringLiteral("lines"),
                QStringLiteral("all 32,700"), complete});
    emitBelow(QStringLiteral("full: wall time"), median(wall), QStringLiteral("s"), 2);
    emitFigure({QStringLiteral("full: CPU time"), median(cpu), QStringLiteral("s"), QString(), true});
    emitBelow(QStringLiteral("full: peak resident memory"), peakMegabytes(), QStringLiteral("MB"), 150);
    emitAgainstCaptures(QStringLiteral("full"), QString(), median(wall), median(raw), median(rawQuiet));
    emitFigure({QStringLiteral("full: wall time without the archive"), median(wallAlone), QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("full: CPU time without the archive"), median(cpuAlone), QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("full: wall time without the archive / raw capture"), median(wallAlone) / median(raw),
                QStringLiteral("x"), QString(), true});
    emitFigure({QStringLiteral("full: wall time without the archive / raw capture after the quiet line check"),
                median(wallAlone) / median(rawQuiet), QStringLiteral("x"), QString(), true});
    return 0;
}

// Unpaced full downloads back to back for a few seconds, events running only inside
// them: how late the clock ticks and how long a click waits.
int benchWindow()
{
    Bench b;
    SimProcess sim(b.settings, {QStringLiteral("--generate"), QStringLiteral("100,326"), QStringLiteral("--unpaced")});
    LMRK window(WindowServices{b.dialogs, b.clock, b.clipboard, b.ports});
    showSettled(window);
    // Start right after a clock tick, then note every tick until the downloads end.
    QEventLoop tickWait;
    QObject::connect(&window.Timer1, &QTimer::timeout, &tickWait, &QEventLoop::quit);
    tickWait.exec();
    QElapsedTimer clock;
    clock.start();
    QList<double> ticks{0};
    QObject::connect(&window.Timer1, &QTimer::timeout, &window, [&] { ticks << clock.nsecsElapsed() / 1e9; });
    ClickProbe probe(window.lHeaders->viewport());
    int downloads = 0;
    while (clock.elapsed() < 3500) {
        window.b_readDatalog->click();
        ++downloads;
    }
    ticks << clock.nsecsElapsed() / 1e9;
    double worstGap = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i)
        worstGap = qMax(worstGap, ticks[i] - ticks[i - 1]);
    const bool complete = window.store().FilesDownloaded == 100;
    emitFigure({QStringLiteral("window: full downloads back to back"), double(downloads), QStringLiteral("downloads"),
                QStringLiteral("all complete"), complete});
    emitBelow(QStringLiteral("window: largest gap between clock ticks"), worstGap, QStringLiteral("s"), 1.2);
    emitBelow(QStringLiteral("window: slowest click handled"), probe.worstMs(), QStringLiteral("ms"), 100);
    emitFigure({QStringLiteral("window: clicks handled meanwhile"), double(probe.handled()), QStringLiteral("clicks"),
                QStringLiteral("> 0"), probe.handled() > 0});
    return 0;
}

// The least time the line-speed download (5 files of 99 entries at 9600 baud) can take:
// its bytes' own time after the quiet line that every exchange waits for before its
// first command; and the bytes' time alone.
struct LineTime
{
    double bytes;
    double withQuiet;
};

LineTime lineTimeOfFiveFiles()
{
    const qsizetype bytes = QByteArray("LR-04711\r\n").size() + listing::datalog(5, 99).size();
    const double bytesTime = bytes * 10.0 / 9600.0;
    return {bytesTime, bytesTime + kQuietMs / 1000.0};
}

int benchLineSpeed(int burst)
{
    Bench b;
    SimProcess sim(b.settings, {QStringLiteral("--generate"), QStringLiteral("5,99"), QStringLiteral("--burst"), QString::number(burst)});
    const LineTime line = lineTimeOfFiveFiles();

    LMRK window(WindowServices{b.dialogs, b.clock, b.clipboard, b.ports});
    showSettled(window);
    // CPU time is user and system time of the whole process, every thread, from the
    // click until the download has ended and been archived; wall time would count what
    // other programs on the machine do. One run's CPU time on a shared machine varies
    // several-fold with what each wake-up costs there: three runs, the medians taken.
    QList<double> wall;
    QList<double> cpu;
    QList<double> userCpu;
    bool complete = true;
    for (int i = 0; i < 3; ++i) {
        const TimedDownload d = timedDownload(window);
        wall << d.wall;
        cpu << d.cpu / d.wall * 100;
        userCpu << d.userCpu / d.wall * 100;
        complete = complete && window.store().FilesDownloaded == 5 && window.store().LogFiles[5].Count() == 99;
    }
    const QString label = burst == 1 ? QStringLiteral("line speed, byte by byte") : QStringLiteral("line speed, %1-byte bursts").arg(burst);
    emitFigure({label + QStringLiteral(": all 500 lines read, 3 times"), double(complete), QString(), QStringLiteral("1"), complete});
    emitBelow(label + QStringLiteral(": wall / line time, median of 3"), median(wall) / line.withQuiet, QStringLiteral("x"), 1.02);
    emitFigure({label + QStringLiteral(": wall / the bytes' time alone, median of 3"), median(wall) / line.bytes, QStringLiteral("x"),
                QString(), true});
    emitBelow(label + QStringLiteral(": CPU, median of 3"), median(cpu), QStringLiteral("% of a core"), burst == 1 ? 5 : 2);
    // What a wake-up costs in the kernel varies the most from machine to machine.
    emitFigure({label + QStringLiteral(": of that, user time, median of 3"), median(userCpu), QStringLiteral("% of a core"), QString(),
                true});
    if (burst != 1) {
        switchArchive(false);
        QList<double> cpuAlone;
        for (int i = 0; i < 3; ++i) {
            const TimedDownload d = timedDownload(window);
            cpuAlone << d.cpu / d.wall * 100;
        }
        emitFigure({label + QStringLiteral(": CPU without the archive, median of 3"), median(cpuAlone), QStringLiteral("% of a core"),
                    QString(), true});
    }
    return 0;
}

// One lmrk-cli run as a scheduled job would make it: its status lines to a log file.
struct CliRun
{
    int exitCode;
    double wall;
    double cpu;
};

CliRun runCli(TempSettings &settings, const QStringList &arguments, const QString &log)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
    cli.setProcessEnvironment(env);
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.setStandardErrorFile(log);
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(LMRK_CLI_PROGRAM), arguments);
    if (!cli.waitForFinished(1200000))
        qFatal("lmrk-cli did not end");
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1, timer.nsecsElapsed() / 1e9,
            cpuSeconds(RUSAGE_CHILDREN) - cpu};
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

qsizetype lineCount(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

// lmrk-cli download of a full instrument, unpaced, beside a plain capture of the same
// bytes; each run five times, in turns, and the medians compared, so that what else the
// machine does at one moment weighs little. The transfer is compared as the capture
// does it (the listing into a file); the whole job, the archive included, is reported.
int benchCliFull()
{
    TempSettings settings;
    SimProcess sim(settings, {QStringLiteral("--generate"), QStringLiteral("100,326"), QStringLiteral("--unpaced")});
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    const QString log = dir.filePath(QStringLiteral("log.txt"));
    QList<double> raw;
    QList<double> rawQuiet;
    QList<double> wall;
    QList<double> cpu;
    QList<double> archived;
    QList<double> journaled;
    bool complete = true;
    for (int i = 0; i < 5; ++i) {
        raw << rawCapture(sim.device(), dir.filePath(QStringLiteral("raw.txt")));
        rawQuiet << rawCapture(sim.device(), dir.filePath(QStringLiteral("raw.txt")), lmrk::exchanges::kQuietMs);
        QFile::remove(saved);
        const CliRun run = runCli(settings, {QStringLiteral("download"), QStringLiteral("--no-archive"), QStringLiteral("--save"), saved}, log);
        wall << run.wall;
        cpu << run.cpu;
        // heading and save time, three lines per file, one per entry; the summary in the log
        complete = complete && run.exitCode == 0 && lineCount(saved) == 2 + 100 * 3 + 32600
            && fileBytes(log).contains("Downloaded 100 files, 32,600 entries: Complete");
        const CliRun job = runCli(settings, {QStringLiteral("download"), QStringLiteral("--save"), saved}, log);
        archived << job.wall;
        complete = complete && job.exitCode == 0;
        // The journal alone: an archive that fails at once (its folder cannot be made)
        // leaves the download in its journal.
        {
            QSettings user(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
            user.setValue(QStringLiteral("Archive/Path"), saved + QStringLiteral("/archive.sqlite"));
            user.sync();
        }
        const CliRun withJournal = runCli(settings, {QStringLiteral("download"), QStringLiteral("--save"), saved}, log);
        journaled << withJournal.wall;
        complete = complete && withJournal.exitCode == 4 && lmrk::archive::pendingJournals().size() == 1;
        QDir(lmrk::archive::journalFolder()).removeRecursively();
        QSettings(QStringLiteral("LMRK"), QStringLiteral("LMRK")).remove(QStringLiteral("Archive/Path"));
    }
    emitFigure({QStringLiteral("cli full: all 32,700 lines saved, exit 0"), double(complete), QString(), QStringLiteral("1"), complete});
    emitFigure({QStringLiteral("cli full: wall time, median of 5"), median(wall), QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("cli full: CPU time, median of 5"), median(cpu), QStringLiteral("s"), QString(), true});
    emitBelow(QStringLiteral("cli full: peak resident memory"), peakMegabytes(RUSAGE_CHILDREN), QStringLiteral("MB"), 150);
    emitAgainstCaptures(QStringLiteral("cli full"), QStringLiteral(", median of 5"), median(wall), median(raw), median(rawQuiet));
    emitFigure({QStringLiteral("cli full: wall time with the archive, median of 5"), median(archived), QStringLiteral("s"), QString(), true});
    const double journalCost = median(journaled) / median(wall);
    emitFigure({QStringLiteral("cli full: with the journal / without, median of 5"), journalCost, QStringLiteral("x"),
                QStringLiteral("<= 1.1"), journalCost <= 1.1});
    return 0;
}

// The journal: a full instrument (100 files of 326 entries), unpaced over a pseudo-terminal
// with the instrument on a thread of this process, downloaded in turns with and without
// its journal, medians of seven compared (wall time, and the CPU time of the program and
// the instrument's thread); then that journal read back 100 times, as
// recovery reads 100 journals of 32,700 lines.
int benchJournal()
{
    TempSettings settings;
    SimScenario instrument;
    instrument.listing = listing::datalog(100, 326);
    instrument.paced = false;
    QList<double> with, without, cpuWith, cpuWithout;
    QString journal;
    qsizetype rawLines = 0;
    bool same = true;
    for (int run = 0; run < 7; ++run) {
        for (const bool journaled : {true, false}) {
            ExchangeRig rig(instrument);
            std::unique_ptr<lmrk::archive::Journal> kept;
            if (journaled)
                kept = std::make_unique<lmrk::archive::Journal>(rig.link, rig.sim->devicePath());
            QElapsedTimer timer;
            timer.start();
            const double cpuBefore = cpuSeconds();
            const DownloadRecord record = rig.download();
            if (kept) {
                kept->finish(record).release();
                journal = kept->path();
                rawLines = record.rawLines.size();
            }
            (journaled ? with : without) << timer.elapsed() / 1000.0;
            (journaled ? cpuWith : cpuWithout) << cpuSeconds() - cpuBefore;
            same = same && rig.store.FilesDownloaded == 100 && rig.store.LogFiles[100].Count() == 326;
        }
    }
    emitFigure({QStringLiteral("journal: full download with its journal"), median(with), QStringLiteral("s"), QString(), same});
    emitFigure({QStringLiteral("journal: full download without a journal"), median(without), QStringLiteral("s"), QString(), same});
    const double ratio = median(with) / median(without);
    emitFigure({QStringLiteral("journal: with / without"), ratio, QStringLiteral("x"), QStringLiteral("<= 1.1"), ratio <= 1.1});
    const double cpuRatio = median(cpuWith) / median(cpuWithout);
    emitFigure({QStringLiteral("journal: CPU time with / without (both threads)"), cpuRatio, QStringLiteral("x"), QStringLiteral("<= 1.1"),
                cpuRatio <= 1.1});

    QElapsedTimer timer;
    timer.start();
    bool whole = true;
    for (int k = 0; k < 100; ++k) {
        const lmrk::archive::PendingDownload recovered = lmrk::archive::readJournal(journal);
        whole = whole && recovered.record.rawLines.size() == rawLines && recovered.store.FilesDownloaded == 100;
    }
    emitFigure({QStringLiteral("journal: 100 journals of 32,700 lines read back whole"), double(whole), QString(), QStringLiteral("1"), whole});
    emitBelow(QStringLiteral("journal: recovery of 100 journals of 32,700 lines"), timer.elapsed() / 1000.0, QStringLiteral("s"), 5);
    return 0;
}

// lmrk-cli archive sync of 100 downloads that wait in their journals, each a full
// instrument's worth of small files, into a fresh SQLite archive.
int benchArchiveSync()
{
    constexpr int kPending = 100;
    TempSettings settings;
    for (int k = 0; k < kPending; ++k)
        leavePending(concurrentSample(1, k).record);
    QTemporaryDir dir;
    const CliRun sync = runCli(settings, {QStringLiteral("archive"), QStringLiteral("sync")}, dir.filePath(QStringLiteral("log.txt")));
    const bool complete = sync.exitCode == 0 && lmrk::archive::pendingJournals().isEmpty()
        && lmrk::archive::Archive(lmrk::archive::ArchiveSettings::fromUserSettings()).downloads().size() == kPending;
    emitFigure({QStringLiteral("archive sync: 100 pending downloads stored, exit 0"), double(complete), QString(), QStringLiteral("1"), complete});
    emitFigure({QStringLiteral("archive sync: wall time for 100"), sync.wall, QStringLiteral("s"), QString(), true});
    return 0;
}

// lmrk-cli download at 9600 baud in 16-byte bursts: it keeps up with the line and idles.
// Three runs, the medians taken: one run's CPU time on a shared machine is noisy.
int benchCliLineSpeed()
{
    TempSettings settings;
    SimProcess sim(settings, {QStringLiteral("--generate"), QStringLiteral("5,99"), QStringLiteral("--burst"), QStringLiteral("16")});
    const LineTime line = lineTimeOfFiveFiles();
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    QList<double> wall;
    QList<double> bytesWall;
    QList<double> cpu;
    bool complete = true;
    for (int i = 0; i < 3; ++i) {
        QFile::remove(saved);
        const CliRun run = runCli(settings, {QStringLiteral("download"), QStringLiteral("--save"), saved},
                                  dir.filePath(QStringLiteral("log.txt")));
        wall << run.wall / line.withQuiet;
        bytesWall << run.wall / line.bytes;
        cpu << run.cpu / run.wall * 100;
        complete = complete && run.exitCode == 0 && lineCount(saved) == 2 + 5 * 3 + 5 * 99;
    }
    emitFigure({QStringLiteral("cli line speed: all 500 lines saved and archived, exit 0"), double(complete), QString(),
                QStringLiteral("1"), complete});
    emitFigure({QStringLiteral("cli line speed: wall / line time, median of 3"), median(wall), QStringLiteral("x"),
                QStringLiteral("<= 1.02"), median(wall) <= 1.02});
    emitFigure({QStringLiteral("cli line speed: wall / the bytes' time alone, median of 3"), median(bytesWall), QStringLiteral("x"),
                QString(), true});
    emitBelow(QStringLiteral("cli line speed: CPU, median of 3"), median(cpu), QStringLiteral("% of a core"), 2);
    return 0;
}

// Ctrl-C in mid-listing: how soon lmrk-cli has written what arrived and ended.
int benchCliInterrupt()
{
    TempSettings settings;
    SimProcess sim(settings, {QStringLiteral("--generate"), QStringLiteral("5,99")});
    QTemporaryDir dir;
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
    cli.setProcessEnvironment(env);
    cli.setReadChannel(QProcess::StandardError);
    cli.start(QStringLiteral(LMRK_CLI_PROGRAM), {QStringLiteral("download"), QStringLiteral("--save"), dir.filePath(QStringLiteral("saved.txt"))});
    QByteArray err;
    while (!err.contains("Log File nr:0002")) {
        if (!cli.waitForReadyRead(10000))
            qFatal("lmrk-cli did not get to the second file");
        err += cli.readAllStandardError();
    }
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(cli.processId()), SIGINT);
    cli.waitForFinished(10000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bool written = cli.exitCode() == 130 && lineCount(dir.filePath(QStringLiteral("saved.txt"))) > 100;
    emitFigure({QStringLiteral("cli Ctrl-C: exit 130, what arrived saved"), double(written), QString(), QStringLiteral("1"), written});
    emitBelow(QStringLiteral("cli Ctrl-C: signal to exit"), seconds, QStringLiteral("s"), 1);
    return 0;
}

int benchWaiting()
{
    Bench b;
    SimProcess sim(b.settings, {QStringLiteral("--silent")});
    LMRK window(WindowServices{b.dialogs, b.clock, b.clipboard, b.ports});
    if (!window.link().OpenComPort())
        qFatal("cannot open the line");
    const double cpu = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    int reads = 0;
    while (timer.elapsed() < 10000) {
        window.link().gets(100);
        ++reads;
    }
    const double wall = timer.nsecsElapsed() / 1e9;
    emitBelow(QStringLiteral("waiting 10 s on a silent instrument: CPU"), (cpuSeconds() - cpu) / wall * 100,
              QStringLiteral("% of a core"), 1);
    emitFigure({QStringLiteral("waiting: reads timed out"), double(reads), QStringLiteral("reads"), QString(), reads > 0});
    return 0;
}

// `entries` entries in `files` files, stamped 12:30 or, with `everyMinute`, one a minute
// from 08:00 on as a long download brings them.
void fillStore(LogStore &store, int files, int entries, bool everyMinute)
{
    for (int f = 1; f <= files; ++f) {
        LogFile &file = store.addFile();
        file.FileNr = qint16(f);
        file.LoggedOn = QStringLiteral("05.03.2006");
        for (int e = 0; e < entries / files; ++e) {
            LogEntry &entry = store.addEntry();
            entry.Nr = qint16(e % 1000);
            entry.Stamp = everyMinute ? QStringLiteral("%1:%2").arg((8 + e / 60) % 24, 2, 10, QLatin1Char('0')).arg(e % 60, 2, 10, QLatin1Char('0'))
                                      : QStringLiteral("12:30");
            entry.Reading = 90.0f + float(e % 97) / 8.0f;
        }
    }
}

// The reference for a writer: the same bytes written to a file in one piece, and with
// `synced` its data synced to the disk.
double plainWriteSeconds(const QByteArray &bytes, const QString &path, bool synced = false)
{
    QElapsedTimer timer;
    timer.start();
    QFile plain(path);
    if (!plain.open(QIODevice::WriteOnly) || plain.write(bytes) != bytes.size() || !plain.flush()
        || (synced && ::fdatasync(plain.handle()) != 0))
        qFatal("cannot write %s", qPrintable(path));
    plain.close();
    return timer.nsecsElapsed() / 1e9;
}

// Copy All Logs and the saved file, each five times in turns with their references, the
// medians compared. The saved file is written to a new file, synced to the disk and then
// renamed over the old one; its reference writes the same bytes to a new file in one
// piece and syncs them too (and, reported only, without the sync). Copy All Logs makes no
// file: its references are a plain write of its text's bytes, unsynced, and the
// clipboard's text made from those bytes in one piece, the least any Copy All can cost.
int benchReports(int entries)
{
    Bench b;
    LMRK window(WindowServices{b.dialogs, b.clock, b.clipboard, b.ports});
    const int files = 100;
    fillStore(window.store(), files, entries, false);
    QTemporaryDir dir;
    b.dialogs.saveAnswer = dir.filePath(QStringLiteral("logs.txt"));

    QList<double> copy, save, plain, synced, copiedPlain, copiedText;
    QByteArray bytes;
    QByteArray copied;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        window.mnuCopyAll->trigger();
        copy << timer.nsecsElapsed() / 1e9;
        timer.restart();
        window.mnuSave->trigger();
        save << timer.nsecsElapsed() / 1e9;

        bytes = fileBytes(b.dialogs.saveAnswer);
        copied = QGuiApplication::clipboard()->text().toLatin1();
        for (const char *name : {"plain.txt", "plain-synced.txt", "plain-copy.txt"})
            QFile::remove(dir.filePath(QLatin1String(name)));
        plain << plainWriteSeconds(bytes, dir.filePath(QStringLiteral("plain.txt")));
        synced << plainWriteSeconds(bytes, dir.filePath(QStringLiteral("plain-synced.txt")), true);
        copiedPlain << plainWriteSeconds(copied, dir.filePath(QStringLiteral("plain-copy.txt")));
        timer.restart();
        const QString text = QString::fromLatin1(copied);
        copiedText << timer.nsecsElapsed() / 1e9;
        if (text.size() != copied.size())
            qFatal("the clipboard's text was not made");
    }

    const QString n = QString::number(entries);
    const bool large = entries >= 1000000;
    const auto time = [&](const QString &what, double seconds) {
        const QString name = QStringLiteral("reports: %1, %2 entries").arg(what, n);
        if (large)
            emitBelow(name, seconds, QStringLiteral("s"), 1);
        else
            emitFigure({name, seconds, QStringLiteral("s"), QString(), true});
    };
    const auto ratio = [&](const QString &what, double value, bool target) {
        emitFigure({QStringLiteral("reports: %1, %2 entries").arg(what, n), value, QStringLiteral("x"),
                    target && large ? QStringLiteral("< 5") : QString(), !(target && large) || value < 5});
    };
    time(QStringLiteral("Copy All Logs"), median(copy));
    time(QStringLiteral("saved file"), median(save));
    emitFigure({QStringLiteral("reports: plain write and sync of the saved bytes, %1 entries").arg(n), median(synced),
                QStringLiteral("s"), QString(), true});
    ratio(QStringLiteral("saved file / plain write of its bytes"), median(save) / median(plain), false);
    ratio(QStringLiteral("saved file / plain write and sync of its bytes"), median(save) / median(synced), true);
    ratio(QStringLiteral("Copy All Logs / plain write of its bytes"), median(copy) / median(copiedPlain), true);
    ratio(QStringLiteral("Copy All Logs / its text made in one piece"), median(copy) / median(copiedText), false);
    const bool complete = b.dialogs.messages.size() == 5 && b.dialogs.messages.count(QStringLiteral("LMRK|Copied to Clipboard")) == 5
        && bytes.count('\n') == entries + 2 + 3 * files && copied.count('\n') == entries + 2 + 3 * files;
    emitFigure({QStringLiteral("reports: %1 entries all written").arg(n), double(complete), QString(), QStringLiteral("1"), complete});
    return 0;
}

// A million entries exported to CSV and opened again, from a saved file and from the CSV,
// through the window's menu commands.
int benchFormats()
{
    constexpr int entries = 1000000;
    Bench b;
    LMRK window(WindowServices{b.dialogs, b.clock, b.clipboard, b.ports});
    fillStore(window.store(), 100, entries, true);
    const LogStore original = window.store();
    QTemporaryDir dir;

    b.dialogs.saveAnswer = dir.filePath(QStringLiteral("logs.csv"));
    QElapsedTimer timer;
    timer.start();
    window.exportCsvAction()->trigger();
    const double exported = timer.nsecsElapsed() / 1e9;
    const QByteArray csv = fileBytes(b.dialogs.saveAnswer);
    const double reference = plainWriteSeconds(csv, dir.filePath(QStringLiteral("plain.csv")));
    emitBelow(QStringLiteral("formats: CSV export, 1000000 entries"), exported, QStringLiteral("s"), 1);
    emitFigure({QStringLiteral("formats: plain write of the same bytes"), reference, QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("formats: CSV export / plain write"), exported / reference, QStringLiteral("x"), QString(), true});

    const QString saved = dir.filePath(QStringLiteral("logs.txt"));
    lmrk::exchange_formats::saveDatalogFile(saved, original, b.clock.now(), QStringLiteral(":"));
    const auto timedOpen = [&](const QString &path) {
        b.dialogs.openAnswer = path;
        QElapsedTimer openTimer;
        openTimer.start();
        window.openAction()->trigger();
        return openTimer.nsecsElapsed() / 1e9;
    };
    const double openedSaved = timedOpen(saved);
    const bool savedSame = logsDifference(window.store(), original, true).isEmpty();
    const double openedCsv = timedOpen(b.dialogs.saveAnswer);
    const bool csvSame = logsDifference(window.store(), original).isEmpty();
    emitBelow(QStringLiteral("formats: Open of a saved file, 1000000 entries"), openedSaved, QStringLiteral("s"), 1);
    emitFigure({QStringLiteral("formats: Open of the CSV, 1000000 entries"), openedCsv, QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("formats: peak resident memory"), peakMegabytes(), QStringLiteral("MB"), QString(), true});
    const bool complete = savedSame && csvSame && b.dialogs.messages.isEmpty() && csv.count('\n') == entries + 1;
    emitFigure({QStringLiteral("formats: every entry written and read back"), double(complete), QString(), QStringLiteral("1"), complete});
    return 0;
}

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

// Data, Plot Current Log on a full file of 32,700 entries, until the chart is first drawn.
int benchPlot()
{
    constexpr int entries = 32700;
    Bench b;
    LMRK window(WindowServices{b.dialogs, b.clock, b.clipboard, b.ports});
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
    auto *plot = window.findChild<PlotWindow *>();
    if (plot == nullptr)
        qFatal("no plot window");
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

// An SQLite archive at `path`, set up and named in the settings.
ArchiveSettings benchArchive(const QString &path)
{
    ArchiveSettings archive;
    archive.path = path;
    QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
    settings.setValue(QStringLiteral("Archive/Path"), archive.path);
    settings.sync();
    const Archive created(archive);
    return archive;
}

// The reference for storing: each raw line of the download as a row of a bare table,
// and its record of the line as one row more, one prepared insert per row, in one
// transaction, on a file of its own.
double plainInsert(const DownloadRecord &record, const QString &path)
{
    const QStringList &lines = record.rawLines;
    double seconds = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (!db.open() || !query.exec(QStringLiteral("PRAGMA journal_mode = WAL"))
            || !query.exec(QStringLiteral("CREATE TABLE lines (download_id INTEGER, line_no INTEGER, line BLOB)")))
            qFatal("cannot set up the plain table: %s", qPrintable(db.lastError().text()));
        QElapsedTimer timer;
        timer.start();
        db.transaction();
        query.prepare(QStringLiteral("INSERT INTO lines (download_id, line_no, line) VALUES (?, ?, ?)"));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            query.bindValue(0, 1);
            query.bindValue(1, qint64(i));
            query.bindValue(2, lines.at(i).toLatin1());
            if (!query.exec())
                qFatal("plain insert failed: %s", qPrintable(query.lastError().text()));
        }
        // The record of the line, which the archive keeps beside the raw lines, as one more row.
        query.bindValue(0, 1);
        query.bindValue(1, qint64(-1));
        query.bindValue(2, record.transcript);
        if (!query.exec())
            qFatal("plain insert failed: %s", qPrintable(query.lastError().text()));
        if (!db.commit())
            qFatal("plain insert failed to commit");
        seconds = timer.nsecsElapsed() / 1e9;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    return seconds;
}

// A full instrument's download (100 files of 326 entries, 32,700 lines), read from the
// simulator into `rig`'s store.
DownloadRecord fullDownload(ExchangeRig &rig)
{
    const DownloadRecord record = rig.download();
    if (rig.store.FilesDownloaded != 100 || !record.complete())
        qFatal("the download to store did not come whole");
    return record;
}

SimScenario fullScenario()
{
    SimScenario scenario;
    scenario.listing = listing::datalog(100, 326);
    scenario.paced = false;
    return scenario;
}

// Stores a full 32,700-line download as every front end does after a download, against
// a plain insert of its lines, each the best of three runs on fresh files; then opens it
// back into the window.
int benchArchive()
{
    Bench b;
    QTemporaryDir dir;
    ExchangeRig download(fullScenario());
    const DownloadRecord record = fullDownload(download);

    double plain = 1e9;
    double store = 1e9;
    std::optional<qint64> id;
    for (int run = 0; run < 3; ++run) {
        plain = qMin(plain, plainInsert(record, dir.filePath(QStringLiteral("plain-%1.sqlite").arg(run))));
        benchArchive(dir.filePath(QStringLiteral("archive-%1.sqlite").arg(run)));
        StatusRecorder status;
        QElapsedTimer timer;
        timer.start();
        id = keepDownload(record, download.store, status);
        store = qMin(store, timer.nsecsElapsed() / 1e9);
        if (!id)
            qFatal("not stored: %s", qPrintable(status.lines.join(QLatin1Char(' '))));
    }
    emitBelow(QStringLiteral("archive: store a %1-line download").arg(record.announced), store, QStringLiteral("s"), 0.5);
    emitFigure({QStringLiteral("archive: plain prepared insert of its %1 raw lines and its record of the line").arg(record.rawLines.size()), plain,
                QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("archive: store / plain insert"), store / plain, QStringLiteral("x"), QStringLiteral("<= 2"), store / plain <= 2});

    LMRK window(WindowServices{b.dialogs, b.clock, b.clipboard, b.ports});
    showSettled(window);
    window.mnuArchive->trigger();
    ArchiveBrowser *browser = window.archiveBrowser();
    if (!QTest::qWaitFor([browser] { return !browser->isReading(); }, 60000) || browser->downloadList->topLevelItemCount() != 1)
        qFatal("the browser did not list the download");
    browser->downloadList->setCurrentItem(browser->downloadList->topLevelItem(0));
    QEventLoop read;
    QObject::connect(browser, &ArchiveBrowser::downloadRead, &read, &QEventLoop::quit); // after the window took it
    QElapsedTimer timer;
    timer.start();
    browser->openButton->click();
    read.exec();
    window.List1->flush();
    QCoreApplication::processEvents();
    const double open = timer.nsecsElapsed() / 1e9;
    const bool same = window.store().FilesDownloaded == 100 && window.lHeaders->count() == 100
        && lmrk::reports::allLogsReport(window.store()) == lmrk::reports::allLogsReport(download.store);
    emitBelow(QStringLiteral("archive: open it back into the window"), open, QStringLiteral("s"), 0.5);
    emitFigure({QStringLiteral("archive: opened download as downloaded"), double(same), QString(), QStringLiteral("1"), same});
    return 0;
}

// `archive` filled with `count` small downloads.
void fillArchive(const ArchiveSettings &settings, int count)
{
    Archive archive(settings);
    for (int k = 0; k < count; ++k) {
        const SampleDownload d = concurrentSample(1 + k % 3, k);
        archive.store(d.record, d.store);
    }
}

// The question the browser asks every few seconds, on a connection of its own as the
// browser opens one for it: the best of 20 runs, with the opening and without.
void benchChangeStamp(const ArchiveSettings &settings, const QString &where, int downloads)
{
    double withOpening = 1e9;
    double alone = 1e9;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        const Archive archive(settings);
        const qint64 opened = timer.nsecsElapsed();
        const QString stamp = archive.changeStamp();
        withOpening = qMin(withOpening, timer.nsecsElapsed() / 1e6);
        alone = qMin(alone, (timer.nsecsElapsed() - opened) / 1e6);
        if (!stamp.startsWith(QString::number(downloads) + QLatin1Char('|')))
            qFatal("unexpected change stamp %s", qPrintable(stamp));
    }
    emitBelow(QStringLiteral("archive: browser's look for changes, %1, %2 downloads").arg(where).arg(downloads), alone, QStringLiteral("ms"), 50);
    emitBelow(QStringLiteral("archive: the same with opening a connection, %1").arg(where), withOpening, QStringLiteral("ms"), 200);
}

// The browser showing an archive of 1,000 downloads; then the cheap question it asks
// every few seconds against 10,000 downloads on SQLite and on PostgreSQL.
int benchArchiveBrowser()
{
    Bench b;
    QTemporaryDir dir;
    const ArchiveSettings settings = benchArchive(dir.filePath(QStringLiteral("archive.sqlite")));
    constexpr int kDownloads = 1000;
    fillArchive(settings, kDownloads);
    {
        LMRK window(WindowServices{b.dialogs, b.clock, b.clipboard, b.ports});
        showSettled(window);
        QElapsedTimer timer;
        timer.start();
        window.mnuArchive->trigger();
        // The answer comes through the event loop, so it cannot have come before this.
        QEventLoop listed;
        QObject::connect(window.archiveBrowser(), &ArchiveBrowser::listed, &listed, &QEventLoop::quit);
        listed.exec();
        QCoreApplication::processEvents();
        const double shown = timer.nsecsElapsed() / 1e9;
        const int rows = window.archiveBrowser()->downloadList->topLevelItemCount();
        emitBelow(QStringLiteral("archive: browser shows %1 downloads").arg(kDownloads), shown, QStringLiteral("s"), 0.5);
        emitFigure({QStringLiteral("archive: downloads listed"), double(rows), QStringLiteral("rows"), QString::number(kDownloads),
                    rows == kDownloads});
    }

    constexpr int kMany = 10000;
    const ArchiveSettings many = benchArchive(dir.filePath(QStringLiteral("many.sqlite")));
    fillArchive(many, kMany);
    benchChangeStamp(many, QStringLiteral("SQLite"), kMany);
    PostgresServer server;
    if (const QString failure = server.setUp(); !failure.isEmpty()) {
        std::fprintf(stderr, "archive-browser: no PostgreSQL figures: %s\n", qPrintable(failure));
        return 0;
    }
    ArchiveSettings postgres;
    postgres.driver = QStringLiteral("QPSQL");
    postgres.host = server.socketDir();
    postgres.port = PostgresServer::kPort;
    postgres.user = PostgresServer::kUser;
    QString failure;
    postgres.database = server.createDatabase(failure);
    if (!failure.isEmpty())
        qFatal("cannot create the PostgreSQL database: %s", qPrintable(failure));
    fillArchive(postgres, kMany);
    benchChangeStamp(postgres, QStringLiteral("PostgreSQL"), kMany);
    return 0;
}

// A team's archive on a PostgreSQL server of the bench's own that already holds 10,000
// downloads of 20 instruments: a full 32,700-line download stored as every front end
// stores it, the browser's first screen (every download, no filter, and the serial
// numbers), and that download opened back. Each counts its own connection, as each runs
// on a thread of its own; the best of three.
int benchArchivePostgres()
{
    constexpr int kStored = 10000;
    constexpr int kInstruments = 20;
    Bench b;
    PostgresServer server;
    QString error = server.setUp();
    ArchiveSettings settings;
    settings.driver = QStringLiteral("QPSQL");
    settings.host = server.socketDir();
    settings.port = PostgresServer::kPort;
    settings.user = PostgresServer::kUser;
    if (error.isEmpty())
        settings.database = server.createDatabase(error);
    if (!error.isEmpty())
        qFatal("no PostgreSQL server: %s", qPrintable(error));
    {
        QSettings user(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        user.beginGroup(QStringLiteral("Archive"));
        user.setValue(QStringLiteral("Driver"), settings.driver);
        user.setValue(QStringLiteral("Host"), settings.host);
        user.setValue(QStringLiteral("Port"), settings.port);
        user.setValue(QStringLiteral("Database"), settings.database);
        user.setValue(QStringLiteral("User"), settings.user);
    }

    QElapsedTimer timer;
    timer.start();
    {
        Archive archive(settings);
        for (int k = 0; k < kStored; ++k) {
            SampleDownload d = sampleDatalog(QStringLiteral("LR-%1\r").arg(k % kInstruments, 4, 10, QLatin1Char('0')));
            d.addFile(qint16(k % 30000), QStringLiteral("05.03.2006"), 5 + k % 7, k);
            d.addFile(qint16(k % 50), QStringLiteral("06.03.2006"), 3, k % 50);
            d.finish(kSampleTime.addSecs(-3600LL * k));
            archive.store(d.record, d.store);
        }
    }
    emitFigure({QStringLiteral("archive on PostgreSQL: %1 downloads stored first").arg(kStored), timer.nsecsElapsed() / 1e9,
                QStringLiteral("s"), QString(), true});

    ExchangeRig download(fullScenario());
    const DownloadRecord record = fullDownload(download);
    double store = 1e9;
    double firstScreen = 1e9;
    double open = 1e9;
    bool same = true;
    qsizetype listed = 0;
    for (int run = 0; run < 3; ++run) {
        StatusRecorder status;
        timer.restart();
        const std::optional<qint64> id = keepDownload(record, download.store, status);
        store = qMin(store, timer.nsecsElapsed() / 1e9);
        if (!id)
            qFatal("not stored: %s", qPrintable(status.lines.join(QLatin1Char(' '))));

        timer.restart();
        {
            const Archive archive(settings);
            listed = archive.downloads().size();
            // the instruments above, and the simulated one
            if (archive.serials().size() != kInstruments + 1)
                same = false;
        }
        firstScreen = qMin(firstScreen, timer.nsecsElapsed() / 1e9);

        LogStore opened;
        timer.restart();
        Archive(settings).load(*id, opened);
        open = qMin(open, timer.nsecsElapsed() / 1e9);
        same = same && lmrk::reports::allLogsReport(opened) == lmrk::reports::allLogsReport(download.store);
    }
    emitBelow(QStringLiteral("archive on PostgreSQL: store a %1-line download").arg(record.announced), store, QStringLiteral("s"), 0.5);
    emitBelow(QStringLiteral("archive on PostgreSQL: browser's first screen of %1 downloads").arg(listed), firstScreen,
              QStringLiteral("s"), 0.3);
    emitBelow(QStringLiteral("archive on PostgreSQL: open the %1-line download").arg(record.announced), open, QStringLiteral("s"), 0.5);
    const bool complete = same && listed == kStored + 3;
    emitFigure({QStringLiteral("archive on PostgreSQL: all listed, opened as downloaded"), double(complete), QString(), QStringLiteral("1"),
                complete});
    return 0;
}

// Runs every benchmark in a process of its own, prints the table and writes the JSON.
int runAll(const QString &self, const QString &resultsPath)
{
    // The figures of the run before, shown beside the new ones.
    QMap<QString, double> before;
    if (QFile previous(resultsPath); previous.open(QIODevice::ReadOnly)) {
        for (const QJsonValue &v : QJsonDocument::fromJson(previous.readAll()).array())
            before[v[QStringLiteral("name")].toString()] = v[QStringLiteral("value")].toDouble();
    }
    const QList<QStringList> runs{{QStringLiteral("full")},     {QStringLiteral("window")},
                                  {QStringLiteral("linespeed"), QStringLiteral("16")},
                                  {QStringLiteral("linespeed"), QStringLiteral("1")},
                                  {QStringLiteral("cli-full")}, {QStringLiteral("cli-linespeed")},
                                  {QStringLiteral("cli-interrupt")},
                                  {QStringLiteral("waiting")},  {QStringLiteral("reports"), QStringLiteral("100000")},
                                  {QStringLiteral("reports"), QStringLiteral("1000000")},
                                  {QStringLiteral("formats")},  {QStringLiteral("plot")},
                                  {QStringLiteral("archive")},  {QStringLiteral("archive-browser")},
                                  {QStringLiteral("archive-sync")}, {QStringLiteral("archive-postgres")},
                                  {QStringLiteral("journal")}};
    QJsonArray figures;
    QMap<QString, double> byName;
    bool allOk = true;
    for (const QStringList &run : runs) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(self, run);
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "lmrk-bench %s failed\n", qPrintable(run.join(QLatin1Char(' '))));
            allOk = false;
            continue;
        }
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.isEmpty())
                continue;
            figures << o;
            byName[o[QStringLiteral("name")].toString()] = o[QStringLiteral("value")].toDouble();
        }
    }
    const auto growth = [&](const QString &what) {
        const double ratio = byName.value(what.arg(QStringLiteral("1000000"))) / byName.value(what.arg(QStringLiteral("100000")));
        figures << QJsonObject{{"name", what.arg(QStringLiteral("1000000 / 100000"))}, {"value", ratio}, {"unit", "x"},
                               {"target", "< 12"}, {"ok", ratio < 12}};
    };
    growth(QStringLiteral("reports: Copy All Logs, %1 entries"));
    growth(QStringLiteral("reports: saved file, %1 entries"));

    QTextStream out(stdout);
    out << QStringLiteral("%1  %2  %3  %4  %5\n")
               .arg(QStringLiteral("figure"), -62)
               .arg(QStringLiteral("value"), 12)
               .arg(QStringLiteral("before"), 12)
               .arg(QStringLiteral("target"), -12)
               .arg(QStringLiteral("met"));
    for (const QJsonValue &v : figures) {
        const QJsonObject o = v.toObject();
        const bool ok = o[QStringLiteral("ok")].toBool();
        allOk = allOk && ok;
        const QString name = o[QStringLiteral("name")].toString();
        const QString unit = o[QStringLiteral("unit")].toString();
        out << QStringLiteral("%1  %2  %3  %4  %5\n")
                   .arg(name, -62)
                   .arg(QStringLiteral("%1 %2").arg(o[QStringLiteral("value")].toDouble(), 0, 'g', 6).arg(unit), 12)
                   .arg(before.contains(name) ? QStringLiteral("%1 %2").arg(before[name], 0, 'g', 6).arg(unit) : QStringLiteral("-"), 12)
                   .arg(o[QStringLiteral("target")].toString(), -12)
                   .arg(o[QStringLiteral("target")].toString().isEmpty() ? QStringLiteral("-") : ok ? QStringLiteral("yes") : QStringLiteral("NO"));
    }
    out.flush();
    QFile results(resultsPath);
    if (!results.open(QIODevice::WriteOnly) || results.write(QJsonDocument(figures).toJson()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(resultsPath));
        return 2;
    }
    return allOk ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString what = args.value(0);
    if (what == QLatin1String("full"))
        return benchFullInstrument();
    if (what == QLatin1String("window"))
        return benchWindow();
    if (what == QLatin1String("linespeed"))
        return benchLineSpeed(args.value(1).toInt());
    if (what == QLatin1String("cli-full"))
        return benchCliFull();
    if (what == QLatin1String("cli-linespeed"))
        return benchCliLineSpeed();
    if (what == QLatin1String("cli-interrupt"))
        return benchCliInterrupt();
    if (what == QLatin1String("waiting"))
        return benchWaiting();
    if (what == QLatin1String("reports"))
        return benchReports(args.value(1).toInt());
    if (what == QLatin1String("formats"))
        return benchFormats();
    if (what == QLatin1String("plot"))
        return benchPlot();
    if (what == QLatin1String("archive"))
        return benchArchive();
    if (what == QLatin1String("archive-browser"))
        return benchArchiveBrowser();
    if (what == QLatin1String("archive-sync"))
        return benchArchiveSync();
    if (what == QLatin1String("archive-postgres"))
        return benchArchivePostgres();
    if (what == QLatin1String("journal"))
        return benchJournal();
    if (what == QLatin1String("all"))
        return runAll(app.applicationFilePath(), args.value(1, QStringLiteral("results.json")));
    std::fprintf(stderr, "usage: lmrk-bench all RESULTS.json | full | window | linespeed BURST | cli-full | cli-linespeed"
                         " | cli-interrupt | waiting | reports ENTRIES | formats | plot | archive | archive-browser | archive-sync\n"
                         " | archive-postgres | journal\n");
    return 2;
}
