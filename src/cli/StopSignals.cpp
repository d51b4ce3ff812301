/*
 * Turns SIGINT, SIGTERM and SIGHUP into Qt events. block() masks them so they stay pending, and
 * each StopSignals object reads them from a non-blocking signalfd watched by a QSocketNotifier.
 * take() drains every pending record, keeps only the first signal's name and number, and emits
 * stopRequested at most once per object. received() and exitCode() call take() themselves, so a
 * signal that is still pending is counted even if the event loop has not run.
 */
#include "StopSignals.h"

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace lmrk::cli {

namespace {
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A closed terminal ends the run as a stop does: what arrived is written and kept.
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

void StopSignals::block()
{
    const sigset_t set = stopSignals();
    // The mask applies to the calling thread, and threads started later inherit it; a thread
    // started earlier would still get these signals delivered normally.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals()
{
    const sigset_t set = stopSignals();
    // SFD_NONBLOCK lets the read loop in take() end at once when nothing is pending.
    m_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        qFatal("lmrk-cli: cannot watch for SIGINT, SIGTERM and SIGHUP");
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignals::take);
}

StopSignals::~StopSignals()
{
    // The notifier goes first, so it never watches a descriptor that is already closed.
    m_notifier.reset();
    ::close(m_fd);
}

QString StopSignals::received()
{
    take();
    return m_received;
}

int StopSignals::exitCode()
{
    take();
    // SIGINT (2) gives 130, SIGHUP (1) gives 129 and SIGTERM (15) gives 143.
    return 128 + m_number;
}

void StopSignals::take()
{
    signalfd_siginfo info{};
    bool first = false;
    // Reads until no whole record is left, so signals after the first are consumed but ignored.
    while (::read(m_fd, &info, sizeof info) == ssize_t(sizeof info)) {
        if (m_received.isEmpty()) {
            m_number = int(info.ssi_signo);
            // Any signal that is not SIGINT or SIGHUP is named SIGTERM, the only other one in the
            // set.
            m_received = m_number == SIGINT ? QStringLiteral("SIGINT")
                : m_number == SIGHUP        ? QStringLiteral("SIGHUP")
                                            : QStringLiteral("SIGTERM");
            first = true;
        }
    }
    // Only the call that recorded the first signal emits, so later calls and later signals emit
    // nothing.
    if (first)
        emit stopRequested(m_received);
}

} // namespace lmrk::cli
