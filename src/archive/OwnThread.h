#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace lmrk::archive {

// Runs `work` on a thread of its own (archive work opens its own connection there) and
// hands its result to `done` on the thread of `context`; when `context` is gone by then,
// the result is dropped and nothing of it is touched. `work` must not throw: it returns
// its failure in the result. Returns the thread, which deletes itself once it has ended
// and the caller's thread runs its events; a caller that has its result may delete it
// at once.
template <typename Result>
QThread *runOnOwnThread(QObject *context, std::function<Result()> work, std::function<void(const Result &)> done)
{
    auto result = std::make_shared<Result>();
    QThread *thread = QThread::create([work = std::move(work), result] { *result = work(); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, context, [result, done = std::move(done)] { done(*result); });
    thread->start();
    return thread;
}

} // namespace lmrk::archive
