#pragma once

#include <QObject>

namespace lmrk::archive {

// The user's wish that what runs stop (a Cancel, a signal), asked for and heard on the
// front end's thread: archive work waited for there ends its wait when it comes.
class StopRequest : public QObject
{
    Q_OBJECT

public:
    void request()
    {
        m_requested = true;
        emit requested();
    }
    bool isRequested() const { return m_requested; }
    // A new exchange starts without one.
    void clear() { m_requested = false; }

signals:
    void requested();

private:
    bool m_requested = false;
};

} // namespace lmrk::archive
