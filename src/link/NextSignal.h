#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <memory>

namespace lmrk::link {

// Awaits the next emission of a signal without arguments of `sender`, which must live
// until then. The awaiting coroutine goes on from the thread's event loop, never inside
// the emission, so the sender may be gone by then and later emissions are not heard:
// look at what changed after it returns.
template <typename Sender, typename Signal>
class NextSignal
{
public:
    NextSignal(const Sender *sender, Signal signal) : m_sender(sender), m_signal(signal) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        QObject *context = m_context.get();
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(m_sender, m_signal, context, [context, connection, waiting] {
            QObject::disconnect(*connection);
            QMetaObject::invokeMethod(context, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}

private:
    const Sender *m_sender;
    Signal m_signal;
    // Lives as long as the awaiting coroutine waits: a resume posted to it is not lost.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};

} // namespace lmrk::link
