#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace lmrk::session {

namespace detail {

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> &task, std::optional<T> &value, std::exception_ptr &failure, bool &ended, QEventLoop &loop)
{
    try {
        T result = co_await task;
        value.emplace(std::move(result));
    } catch (...) {
        failure = std::current_exception();
    }
    ended = true;
    loop.quit();
}

} // namespace detail

// For a front end whose action still waits where it started (its handler does not return
// until the exchange has ended): runs the caller's events until `task` has ended, then
// gives its result or raises what it raised. The only wait of its kind; the exchanges,
// the link and keeping a download never wait this way.
template <typename T>
T runToEnd(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool ended = false;
    QEventLoop loop;
    const QCoro::Task<> settling = detail::settle(task, value, failure, ended, loop);
    // A quit meant for the program ends every loop; this one goes on until the task has ended.
    while (!ended)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

} // namespace lmrk::session
