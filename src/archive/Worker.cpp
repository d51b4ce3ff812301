/*
 * Runs queued jobs one at a time on a single thread that the Worker owns. post appends a job under
 * the mutex and wakes the thread; work waits on the condition, takes the front job and runs it
 * outside the lock, passing a check that reads m_stopping. stop sets that flag, empties the queue
 * and waits for the thread. The application-wide instance is found among the application's direct
 * children by its object name.
 */
#include "Worker.h"

#include "ArchiveLog.h"

#include <QCoreApplication>
#include <QThread>

namespace lmrk::archive {

namespace {
const QString kObjectName = QStringLiteral("lmrk-archive-worker");
}

Worker &Worker::ofApplication()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Must run on the application's thread, since it makes a child of the application object.
    Q_ASSERT(app != nullptr && QThread::currentThread() == app->thread());
    // One that has stopped at a quit is joined when the application goes; an application
    // that runs its event loop again gets a new one.
    for (Worker *worker : app->findChildren<Worker *>(kObjectName, Qt::FindDirectChildrenOnly)) {
        // A stopped worker is skipped but stays a child, so a call after a quit makes a fresh one.
        if (!worker->isStopping())
            return *worker;
    }
    auto *worker = new Worker(app);
    worker->setObjectName(kObjectName);
    // The worker is the connection's context, so the connection goes away with it.
    QObject::connect(app, &QCoreApplication::aboutToQuit, worker, [worker] { worker->stop(kExitGrace); });
    return *worker;
}

bool Worker::stopOfApplication(std::chrono::milliseconds grace)
{
    const QCoreApplication *app = QCoreApplication::instance();
    bool ended = true;
    for (Worker *worker : app->findChildren<Worker *>(kObjectName, Qt::FindDirectChildrenOnly))
        ended = worker->stop(grace) && ended;
    return ended;
}

Worker::Worker(QObject *parent) : QObject(parent)
{
    m_thread = QThread::create([this] { work(); });
    m_thread->setObjectName(QStringLiteral("archive"));
    m_thread->start();
}

Worker::~Worker()
{
    if (!stop(kExitGrace)) {
        qCWarning(archiveLog) << "the archive's work did not stop within" << kExitGrace.count()
                              << "ms; waiting for it to end (a connection ends at its time-out)";
        m_thread->wait();
    }
    delete m_thread;
}

void Worker::post(const QString &kind, std::function<void(const sql::StopCheck &)> run)
{
    const QMutexLocker lock(&m_mutex);
    if (m_stopping)
        return; // `run` goes with its promise: the future is cancelled
    if (!kind.isEmpty())
        std::erase_if(m_queue, [&kind](const Job &job) { return job.kind == kind; });
    m_queue.push_back(Job{kind, std::move(run)});
    m_wake.wakeOne();
}

bool Worker::stop(std::chrono::milliseconds grace)
{
    std::deque<Job> dropped;
    {
        const QMutexLocker lock(&m_mutex);
        m_stopping = true;
        // The jobs are moved out under the lock and destroyed after it, so their destruction
        // happens outside the mutex.
        dropped.swap(m_queue);
        m_wake.wakeOne();
    }
    dropped.clear();
    // Waiting on a thread that has already ended returns true at once, so stop may be called more
    // than once.
    return m_thread->wait(QDeadlineTimer(grace));
}

void Worker::work()
{
    const sql::StopCheck stopping = [this] { return m_stopping.load(); };
    for (;;) {
        Job job;
        {
            QMutexLocker lock(&m_mutex);
            while (m_queue.empty() && !m_stopping)
                m_wake.wait(&m_mutex);
            // A stop ends the loop even with jobs left, though stop has already emptied the queue.
            if (m_stopping)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the lock, so post and stop never wait for a job.
        job.run(stopping);
    }
}

} // namespace lmrk::archive
