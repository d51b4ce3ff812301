/*
 * Guards for the child processes an area starts. Between fork and exec, each child arranges to get
 * SIGTERM when the bench process dies. Each guard's destructor ends its child with SIGTERM, then
 * SIGKILL after five seconds. ChildProcess does this through a QProcess child modifier. SimProcess
 * forks lmrk-sim itself and waits for its first output byte as the sign that the link exists. Only
 * then does it map COM1 to that link in the temporary settings.
 */
#include "ChildProcesses.h"

#include "BenchFailure.h"
#include "TestSupport.h"

#include <QThread>

#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lmrk::bench {

namespace {

// Milliseconds between SIGTERM and SIGKILL, shared by both guards.
constexpr int kEndMs = 5000;

// Run in the child between fork and exec: only calls safe there.
void dieWithParent(pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal only covers a parent that dies after prctl, so a parent already gone is
    // caught by the parent pid no longer matching.
    if (::getppid() != parent) // the parent died before the line above
        ::_exit(127);
}

} // namespace

ChildProcess::ChildProcess()
{
    // The pid is captured here in the parent; getpid inside the child would return the child's
    // own.
    setChildProcessModifier([parent = ::getpid()] { dieWithParent(parent); });
}

ChildProcess::~ChildProcess()
{
    if (state() == QProcess::NotRunning)
        return;
    terminate();
    if (!waitForFinished(kEndMs)) {
        kill();
        waitForFinished(-1);
    }
}

SimProcess::Pid::~Pid()
{
    if (value <= 0)
        return;
    ::kill(value, SIGTERM);
    // Polls every 10 ms until the child is reaped. When 5000 ms have been waited it sends SIGKILL
    // once, then keeps polling.
    for (int waited = 0; ::waitpid(value, nullptr, WNOHANG) == 0; waited += 10) {
        if (waited == kEndMs)
            ::kill(value, SIGKILL);
        QThread::msleep(10);
    }
}

SimProcess::SimProcess(TempSettings &settings, const QStringList &arguments)
{
    m_link = settings.path() + QStringLiteral("/COM1");
    QList<QByteArray> words{QByteArrayLiteral(LMRK_SIM_PROGRAM)};
    for (const QString &argument : arguments + QStringList{QStringLiteral("--link"), m_link})
        words << argument.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // O_CLOEXEC keeps the pipe out of the exec'd program except through dup2, whose copy on stdout
    // does not carry the flag.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        fail(QStringLiteral("cannot make a pipe for lmrk-sim"));
    const pid_t parent = ::getpid();
    m_pid.value = ::fork();
    if (m_pid.value == 0) {
        dieWithParent(parent);
        ::dup2(out[1], STDOUT_FILENO);
        ::execve(argv.front(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(out[1]);
    if (m_pid.value < 0) {
        ::close(out[0]);
        fail(QStringLiteral("lmrk-sim did not start"));
    }
    // It says its device once the link exists, and nothing more on its output.
    pollfd ready{out[0], POLLIN, 0};
    char byte = 0;
    // Waits up to 10 s for one byte. If lmrk-sim exits instead, read returns 0 and this counts as
    // not started.
    const bool started = ::poll(&ready, 1, 10000) == 1 && ::read(out[0], &byte, 1) == 1;
    ::close(out[0]);
    if (!started)
        fail(QStringLiteral("lmrk-sim did not say its device within 10 s"));
    settings.mapCom(1, m_link);
}

} // namespace lmrk::bench
