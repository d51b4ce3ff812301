#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

namespace lmrk::cli {

// SIGINT and SIGTERM as events of the event loop that the link waits in, so that a stop
// reaches a download wherever it waits, with no signal handler and no global state: the
// two signals are blocked for the whole program (block() first thing in main, before
// any thread starts) and read from a signalfd.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    static void block();

    StopSignals();
    ~StopSignals() override;

    // "SIGINT" or "SIGTERM" once one has come (also one the event loop has not yet
    // delivered); empty before.
    QString received();

signals:
    // Emitted from the event loop, once, when the first of the two signals comes.
    void stopRequested(const QString &signalName);

private:
    void take();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_received;
};

} // namespace lmrk::cli
