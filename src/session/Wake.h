#pragma once

#include <QObject>

namespace lmrk::session {

// One signal that several sources raise (a thread that finished, a stop, a timer), for a
// coroutine that awaits whichever comes first and then looks at what changed.
class Wake : public QObject
{
    Q_OBJECT

public:
    void raise() { emit raised(); }

signals:
    void raised();
};

} // namespace lmrk::session
