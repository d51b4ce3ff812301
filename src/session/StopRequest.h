#pragma once

#include <QObject>

namespace lmrk::session {

// The user's wish that what runs stop (a Cancel, a signal, leaving the program), asked
// for and heard on the front end's thread: archive work waited for there ends its wait
// when it comes.
class StopRequest : public QObject
{
    Q_OBJECT

public:
    void request()
    {
        m_requested = true;
        emit requested();
    }
    // The program is leaving: what runs stops, and what came is kept if the archive
    // takes it within the program's last second.
    void requestLeaving()
    {
        m_leaving = true;
        request();
    }
    bool isRequested() const { return m_requested; }
    bool isLeaving() const { return m_leaving; }
    // A new exchange starts without one (leaving stays: the program does not come back).
    void clear() { m_requested = false; }

signals:
    void requested();

private:
    bool m_requested = false;
    bool m_leaving = false;
};

} // namespace lmrk::session
