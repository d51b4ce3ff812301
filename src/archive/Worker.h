#pragma once

#include "Sql.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QThread;

namespace lmrk::archive {

// The one thread that does the archive work of a program (storing, syncing, the
// browser's questions), one job after the other, so a front end never waits for a
// database and no connection is shared between threads: a job opens the connections it
// uses and closes them before it ends.
class Worker : public QObject
{
    Q_OBJECT

public:
    // How long the program's last moments wait for the job that runs.
    static constexpr std::chrono::milliseconds kExitGrace{1000};

    // The program's worker, made at its first use (on the application's thread) as a
    // child of the application object: stopped when the application is about to quit,
    // and joined when it goes. Made anew when the one there has stopped.
    static Worker &ofApplication();

    // Stops the application's worker, if one was made, as a quit stops it, where no event
    // loop ends (a command-line program): true when no archive work runs any more within
    // `grace`.
    static bool stopOfApplication(std::chrono::milliseconds grace);

    explicit Worker(QObject *parent = nullptr);
    // Stops, then waits for the thread however long the job that runs still takes (a
    // connection under way ends at its own time-out): no thread outlives its worker.
    ~Worker() override;

    // Runs `job` after the jobs queued before it and hands back its result; take it
    // with QFuture::then(context, ...) or a QFutureWatcher. `job` gets a check that turns
    // true once the worker stops; it must not throw (it returns its failure). The future
    // is cancelled, without `job` having run, when the worker stops first or when a newer
    // job of the same non-empty `kind` comes before it started: a newer question makes an
    // older one that waits pointless.
    template <typename Result>
    QFuture<Result> run(std::function<Result(const sql::StopCheck &)> job, const QString &kind = {})
    {
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        post(kind, [promise, job = std::move(job)](const sql::StopCheck &stopped) {
            promise->addResult(job(stopped));
            promise->finish();
        });
        return future;
    }

    // Asks the job that runs to stop (its check turns true), drops the jobs that wait and
    // takes no more; waits up to `grace` for the thread to end. True when it has ended.
    bool stop(std::chrono::milliseconds grace);

    bool isStopping() const { return m_stopping; }

private:
    struct Job
    {
        QString kind;
        std::function<void(const sql::StopCheck &)> run; // dropping it cancels its future
    };

    void post(const QString &kind, std::function<void(const sql::StopCheck &)> run);
    void work();

    QThread *m_thread = nullptr;
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<Job> m_queue;
    std::atomic_bool m_stopping = false;
};

} // namespace lmrk::archive
