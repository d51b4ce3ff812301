#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

namespace lmrk::cli {

// SIGINT, SIGTERM and SIGHUP as events of the event loop that the link waits in, so that
// a stop reaches a download wherever it waits, with no signal handler and no global
// state: the three signals are blocked for the whole program (block() first thing in main, before
// any thread starts) and read from a signalfd.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    static void block();

    StopSignals();
    ~StopSignals() override;

    // "SIGINT", "SIGTERM" or "SIGHUP" once one has come (also one the event loop has not
    // yet delivered); empty before.
    QString received();

    // 128 + the number of the signal that came, as a shell reports a program it ended.
    // Only once received() is not empty.
    int exitCode();

signals:
    // Emitted from the event loop, once, when the first of the signals comes.
    void stopRequested(const QString &signalName);

private:
    void take();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_received;
    int m_number = 0;
};

} // namespace lmrk::cli
