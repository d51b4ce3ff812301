#pragma once

#include <QString>

namespace lmrk::archive {

// A journal held by this process: an OS lock on the journal file itself, which the
// kernel lets go when the process ends however it ends, so no lock can outlive its
// owner. Only one holder at a time, also between threads of one process. Its writer
// also marks it as being written, with a second OS lock that others can ask about
// without taking anything, so that a list tells a download that still runs from one
// whose program stopped.
class JournalLock
{
public:
    JournalLock() = default;
    ~JournalLock() { release(); }
    JournalLock(JournalLock &&other) noexcept;
    JournalLock &operator=(JournalLock &&other) noexcept;
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;

    // How taking a journal went.
    enum class Taken {
        Held,  // this lock holds it
        Busy,  // a live program holds it: it is being written or stored
        Gone,  // it is no more (stored and removed by another program meanwhile)
    };
    // Takes the journal at `path` without waiting. Raises a text::Failure when it exists
    // but cannot be opened.
    Taken take(const QString &path);

    // Locks a file this process has open for writing, and marks it as being written
    // until writtenToEnd(); both hold after the caller closes `descriptor`. False when
    // another holder has it.
    bool takeOpen(int descriptor, const QString &path);

    // Its writer has written it to the end: the mark goes, the lock stays for whoever
    // stores it.
    void writtenToEnd();

    // Whether a live program writes the journal at `path` now. It only asks: nobody
    // finds the journal busy because of the question.
    static bool isBeingWritten(const QString &path);

    bool isHeld() const { return m_descriptor >= 0; }
    const QString &path() const { return m_path; }

    // The journal has moved (marked, or set aside): the lock goes with it.
    void moved(const QString &path) { m_path = path; }

    // Removes the journal, then lets it go: another program can never take a stored
    // journal for a pending one.
    bool removeFile();

    void release();

private:
    int m_descriptor = -1;
    QString m_path;
};

} // namespace lmrk::archive
