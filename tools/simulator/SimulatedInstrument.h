#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

// A LoftReader played on a pseudo-terminal. It owns the master side, so stopping it
// is a real hang-up, and it sets the line raw before anyone opens the device.
struct SimScenario
{
    QByteArray serial = "LR-04711";
    QByteArray listing;        // what "=" answers, exactly as it goes on the wire
    bool paced = true;         // 9600 baud: about 1.04 ms per byte
    int burst = 16;            // bytes handed over at once when paced
    int silentFromLine = 0;    // listing line from which nothing more is sent (0: never)
    int hangUpAfterLine = 0;   // hang up after this listing line (0: never)
    bool splitCrLf = false;    // CR and LF of every line in separate writes
    bool silent = false;       // answers nothing at all
    bool answersSerial = true; // false: "%SER" gets no answer, the listing still comes
    int answerDelayMs = 0;     // each answer waits this long before it goes out
    QMap<int, int> pauses;     // listing line -> a pause after it, in ms
};

// The instrument runs on a thread of its own, woken only by the line (a command
// arrives, the line takes more bytes) and by its own schedule (pacing, pauses); an
// idle instrument costs no CPU. Every call may come from any thread.
class SimulatedInstrument
{
public:
    explicit SimulatedInstrument(SimScenario scenario);
    ~SimulatedInstrument();

    SimulatedInstrument(const SimulatedInstrument &) = delete;
    SimulatedInstrument &operator=(const SimulatedInstrument &) = delete;

    // The device path a program opens, e.g. /dev/pts/7.
    QString devicePath() const { return m_devicePath; }

    // Every command line received so far, without its line end.
    QList<QByteArray> commands() const;

    // Blocks until `count` commands have come or `timeoutMs` has passed.
    bool waitForCommands(int count, int timeoutMs) const;

    // Writes bytes to the line at once, outside any scenario (unsolicited output).
    void inject(const QByteArray &bytes);

    // Bytes written to the line that wait unread at the device end: the program holding
    // it open has not taken them yet, or nobody holds it open.
    int waiting() const;

    // Blocks until bytes wait unread at the device end, or `timeoutMs` has passed; true
    // when at least `count` wait. One write reaches the device end whole, so after
    // inject() this says its bytes are there for a program to read (or to drain).
    bool waitUntilWaiting(int count, int timeoutMs) const;

    void stop();

private:
    class Line;

    void record(const QByteArray &command);
    // What ::write on the master returns; -1 with EBADF once the line is hung up.
    qsizetype write(const char *bytes, qsizetype count);
    void hangUp();

    std::atomic<int> m_master{-1};
    int m_slaveKeeper = -1; // keeps the line alive between the program's opens
    QString m_devicePath;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_commandCame;
    std::mutex m_writeMutex; // the master descriptor, shared with inject() and stop()
    QList<QByteArray> m_commands;
    QThread m_thread;
};
