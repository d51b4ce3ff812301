#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class TempSettings;

namespace lmrk::bench {

// Guards of the processes an area starts. Each child gets SIGTERM when the area's
// process dies, however it dies; the guard ends it with SIGTERM, and SIGKILL after five
// seconds, when the area leaves it, also on a failure.

// A QProcess with that guard: lmrk-cli, or an area run by `all`.
class ChildProcess : public QProcess
{
public:
    ChildProcess();
    ~ChildProcess() override;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
};

// lmrk-sim as a process of its own, mapped to COM1. Started and ended by hand rather
// than by a QProcess: a QProcess adds its pipes and its child's exit to the event loop
// of this thread, which is the window's, and every wake-up of the window at line speed
// would then poll three descriptors that a user's window does not have.
class SimProcess
{
public:
    SimProcess(TempSettings &settings, const QStringList &arguments);
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;
    QString device() const { return m_link; }

private:
    // Owns the started process, so that it is ended also when the constructor fails.
    class Pid
    {
    public:
        ~Pid();
        pid_t value = 0;
    };

    Pid m_pid;
    QString m_link;
};

} // namespace lmrk::bench
