// The archive's one worker: jobs one after the other on one thread, a newer question
// dropping an older one that waits, and a stop that ends the running job, drops the rest
// and joins the thread.
#include "archive/Worker.h"

#include <QFutureWatcher>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

using lmrk::archive::Worker;
namespace sql = lmrk::archive::sql;

namespace {

// Holds the worker in a job until released, so that what comes next waits.
struct Gate
{
    QSemaphore entered;
    QSemaphore released;

    std::function<int(const sql::StopCheck &)> job()
    {
        return [this](const sql::StopCheck &) {
            entered.release();
            released.acquire();
            return 0;
        };
    }
};

bool settles(const QFuture<int> &future)
{
    QFutureWatcher<int> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcher<int>::finished);
    watcher.setFuture(future);
    return watcher.isFinished() || finished.wait(10000);
}

} // namespace

class WorkerTest : public QObject
{
    Q_OBJECT

private slots:
    void jobsRunInTurnOnOneThreadOfTheirOwn()
    {
        Worker worker;
        QList<QFuture<QThread *>> threads;
        QList<QFuture<int>> order;
        auto ran = std::make_shared<QList<int>>();
        for (int i = 0; i < 5; ++i) {
            threads << worker.run<QThread *>([](const sql::StopCheck &) { return QThread::currentThread(); });
            order << worker.run<int>([ran, i](const sql::StopCheck &) {
                ran->append(i);
                return i;
            });
        }
        for (const QFuture<int> &future : order)
            QVERIFY(settles(future));
        QCOMPARE(*ran, (QList<int>{0, 1, 2, 3, 4}));
        QThread *first = threads.first().result();
        QVERIFY(first != QThread::currentThread());
        for (const QFuture<QThread *> &thread : threads)
            QCOMPARE(thread.result(), first);
    }

    void aNewerQuestionDropsTheOlderThatWaits()
    {
        Worker worker;
        Gate gate;
        const QFuture<int> running = worker.run<int>(gate.job(), QStringLiteral("list"));
        gate.entered.acquire();
        // The one running is not dropped; of those that wait, only the last of a kind runs.
        const QFuture<int> older = worker.run<int>([](const sql::StopCheck &) { return 1; }, QStringLiteral("list"));
        const QFuture<int> write = worker.run<int>([](const sql::StopCheck &) { return 2; });
        const QFuture<int> newer = worker.run<int>([](const sql::StopCheck &) { return 3; }, QStringLiteral("list"));
        const QFuture<int> other = worker.run<int>([](const sql::StopCheck &) { return 4; }, QStringLiteral("files"));
        gate.released.release();
        for (const QFuture<int> &future : {running, older, write, newer, other})
            QVERIFY(settles(future));
        QVERIFY(!running.isCanceled());
        QVERIFY(older.isCanceled());
        QCOMPARE(write.result(), 2);
        QCOMPARE(newer.result(), 3);
        QCOMPARE(other.result(), 4);
    }

    void stopEndsTheJobDropsTheRestAndJoins()
    {
        Worker worker;
        QSemaphore entered;
        const QFuture<int> running = worker.run<int>([&entered](const sql::StopCheck &stopped) {
            entered.release();
            while (!stopped())
                QThread::msleep(5); // a write waiting for another program's lock does the same
            return 7;
        });
        entered.acquire();
        const QFuture<int> waiting = worker.run<int>([](const sql::StopCheck &) { return 8; });
        QVERIFY(worker.stop(Worker::kExitGrace));
        QVERIFY(worker.isStopping());
        QCOMPARE(running.result(), 7);
        QVERIFY(settles(waiting));
        QVERIFY(waiting.isCanceled());
        const QFuture<int> late = worker.run<int>([](const sql::StopCheck &) { return 9; });
        QVERIFY(late.isCanceled());
    }

    void stopGivesUpOnAJobThatDoesNotListenButTheWorkerStillJoinsIt()
    {
        auto worker = std::make_unique<Worker>();
        Gate gate;
        const QFuture<int> deaf = worker->run<int>(gate.job());
        gate.entered.acquire();
        QVERIFY(!worker->stop(std::chrono::milliseconds(50)));
        gate.released.release();
        worker.reset(); // joins the thread
        QVERIFY(deaf.isFinished());
        QVERIFY(!deaf.isCanceled());
    }

    void theApplicationsWorkerStopsWhenItQuits()
    {
        Worker &worker = Worker::ofApplication();
        QCOMPARE(&Worker::ofApplication(), &worker);
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(worker.isStopping());
        // An application that runs its loop again gets a worker that takes jobs.
        Worker &again = Worker::ofApplication();
        QVERIFY(&again != &worker);
        QVERIFY(settles(again.run<int>([](const sql::StopCheck &) { return 1; })));
    }
};

QTEST_GUILESS_MAIN(WorkerTest)
#include "tst_worker.moc"
