#include "SimulatedInstrument.h"

#include "Listing.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kByteTime = std::chrono::microseconds(1042); // 10 bits at 9600 baud
constexpr milliseconds kSplitGap{20};      // between a line's CR and its LF
constexpr milliseconds kBeforeHangUp{100}; // lets the program take what was sent

void makeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
}

} // namespace

// The instrument's end of the line, living on the instrument's thread. Commands are read
// when the master is readable; what the instrument says goes out as steps, each paced
// by a timer and resumed when the line has room again.
class SimulatedInstrument::Line : public QObject
{
public:
    Line(SimulatedInstrument &instrument, SimScenario scenario) : m_instrument(instrument), m_scenario(std::move(scenario)) {}

    // On the instrument's thread, before anything else runs there.
    void start()
    {
        const int master = m_instrument.m_master;
        m_readable = new QSocketNotifier(master, QSocketNotifier::Read, this);
        connect(m_readable, &QSocketNotifier::activated, this, &Line::readCommands);
        m_writable = new QSocketNotifier(master, QSocketNotifier::Write, this);
        m_writable->setEnabled(false);
        connect(m_writable, &QSocketNotifier::activated, this, [this] {
            m_writable->setEnabled(false);
            pump();
        });
        m_wait = new QTimer(this);
        m_wait->setSingleShot(true);
        m_wait->setTimerType(Qt::PreciseTimer);
        connect(m_wait, &QTimer::timeout, this, &Line::pump);
    }

private:
    // Bytes written together, the silence after them, and whether the line then dies.
    struct Step
    {
        QByteArray bytes;
        milliseconds pause{0};
        bool hangUp = false;
        bool started = false;
        qsizetype sent = 0;
        qsizetype burstEnd = 0; // where the burst being written ends
        bool paused = false;
    };

    void readCommands()
    {
        char buffer[256];
        const ssize_t got = ::read(m_instrument.m_master, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) {
            // The device end was hung up by force: nothing comes any more.
            m_readable->setEnabled(false);
            return;
        }
        m_input.append(buffer, got);
        qsizetype end;
        while ((end = m_input.indexOf('\r')) >= 0) {
            QByteArray command = m_input.left(end);
            m_input.remove(0, end + 1);
            if (m_input.startsWith('\n'))
                m_input.remove(0, 1);
            command.replace("\n", "");
            m_instrument.record(command);
            if (!m_scenario.silent)
                answer(command);
        }
        pump();
    }

    void answer(const QByteArray &command)
    {
        if (m_scenario.answerDelayMs > 0)
            say({}, milliseconds(m_scenario.answerDelayMs));
        if (command == "%SER") {
            if (m_scenario.answersSerial)
                say(m_scenario.serial + "\r\n");
        } else if (command == "=") {
            sayListing();
        } else if (command.startsWith("#DATE:")) {
            say("Date set " + command.mid(6) + "\r\n");
        } else if (command.startsWith("#TIME:")) {
            say("Time set " + command.mid(6) + "\r\n");
        } else if (command == "%TD") {
            say(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy HH:mm:ss")).toLatin1() + "\r\n");
        } else {
            say("?\r\n");
        }
    }

    void sayListing()
    {
        const QList<QByteArray> lines = listing::lines(m_scenario.listing);
        for (int i = 0; i < lines.size(); ++i) {
            const int lineNumber = i + 1;
            if (m_scenario.silentFromLine > 0 && lineNumber >= m_scenario.silentFromLine)
                return;
            const QByteArray &line = lines.at(i);
            const milliseconds pause{m_scenario.pauses.value(lineNumber)};
            if (m_scenario.splitCrLf && line.endsWith("\r\n")) {
                say(line.chopped(1), kSplitGap);
                say("\n", pause);
            } else {
                say(line, pause);
            }
            if (m_scenario.hangUpAfterLine > 0 && lineNumber >= m_scenario.hangUpAfterLine) {
                say({}, kBeforeHangUp, true);
                return;
            }
        }
    }

    void say(const QByteArray &bytes, milliseconds pause = milliseconds{0}, bool hangUp = false)
    {
        Step step;
        step.bytes = bytes;
        step.pause = pause;
        step.hangUp = hangUp;
        m_steps.push_back(std::move(step));
    }

    qsizetype burst(const Step &step) const { return m_scenario.paced ? qMax(1, m_scenario.burst) : step.bytes.size(); }

    // Writes what is due; a step that has to wait for its time or for room on the line
    // leaves a timer or the write notifier to call this again.
    void pump()
    {
        if (m_wait->isActive() || m_writable->isEnabled())
            return;
        while (!m_steps.empty()) {
            Step &step = m_steps.front();
            const auto now = Clock::now();
            if (!step.started) {
                step.started = true;
                // Bytes the instrument has ready go out back to back: a write that comes
                // within a burst of the last one keeps its schedule, however late this
                // thread woke up.
                m_sendAt = now - m_lineFreeAt < kByteTime * burst(step) ? m_lineFreeAt : now;
            }
            if (step.sent < step.bytes.size()) {
                if (step.sent == step.burstEnd) {
                    step.burstEnd = qMin(step.sent + burst(step), step.bytes.size());
                    if (m_scenario.paced)
                        m_sendAt += kByteTime * (step.burstEnd - step.sent);
                }
                if (m_sendAt > now) {
                    m_wait->start(std::chrono::ceil<milliseconds>(m_sendAt - now));
                    return;
                }
                const qsizetype written = m_instrument.write(step.bytes.constData() + step.sent, step.burstEnd - step.sent);
                if (written >= 0) {
                    step.sent += written;
                } else if (errno == EAGAIN) {
                    m_writable->setEnabled(true); // the program is not reading
                    return;
                } else if (errno != EINTR) {
                    m_steps.clear(); // the line is gone
                    return;
                }
                continue;
            }
            m_lineFreeAt = m_sendAt;
            if (!step.paused && step.pause.count() > 0) {
                step.paused = true;
                m_wait->start(step.pause);
                return;
            }
            const bool hangUp = step.hangUp;
            m_steps.pop_front();
            if (hangUp) {
                m_readable->setEnabled(false);
                m_steps.clear();
                m_instrument.hangUp();
                return;
            }
        }
    }

    SimulatedInstrument &m_instrument;
    const SimScenario m_scenario;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    QTimer *m_wait = nullptr; // the next burst's time, or a pause
    QByteArray m_input;
    std::deque<Step> m_steps;
    Clock::time_point m_sendAt;     // when the burst being written is due
    Clock::time_point m_lineFreeAt; // when the last paced byte is out
};

SimulatedInstrument::SimulatedInstrument(SimScenario scenario)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    char name[128] = {};
    if (ptsname_r(m_master, name, sizeof name) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    m_devicePath = QString::fromLocal8Bit(name);
    // Without a device end held open the master would read as hung up between opens.
    m_slaveKeeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveKeeper < 0)
        throw std::runtime_error("cannot open the pseudo-terminal's device");
    makeRaw(m_slaveKeeper);
    auto *line = new Line(*this, std::move(scenario));
    line->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::started, line, &Line::start);
    QObject::connect(&m_thread, &QThread::finished, line, &QObject::deleteLater);
    m_thread.start();
}

SimulatedInstrument::~SimulatedInstrument()
{
    stop();
}

void SimulatedInstrument::stop()
{
    if (m_stopping.exchange(true))
        return;
    m_thread.quit();
    m_thread.wait();
    hangUp();
    if (m_slaveKeeper >= 0)
        ::close(m_slaveKeeper);
    m_slaveKeeper = -1;
}

void SimulatedInstrument::inject(const QByteArray &bytes)
{
    [[maybe_unused]] const auto written = write(bytes.constData(), bytes.size());
}

int SimulatedInstrument::waiting() const
{
    int count = 0;
    return ioctl(m_slaveKeeper, FIONREAD, &count) == 0 ? count : 0;
}

bool SimulatedInstrument::waitUntilWaiting(int count, int timeoutMs) const
{
    pollfd device{m_slaveKeeper, POLLIN, 0};
    return poll(&device, 1, timeoutMs) > 0 && waiting() >= count;
}

QList<QByteArray> SimulatedInstrument::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

bool SimulatedInstrument::waitForCommands(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_commandCame.wait_for(lock, milliseconds(timeoutMs), [&] { return m_commands.size() >= count; });
}

void SimulatedInstrument::record(const QByteArray &command)
{
    {
        std::lock_guard lock(m_mutex);
        m_commands << command;
    }
    m_commandCame.notify_all();
}

qsizetype SimulatedInstrument::write(const char *bytes, qsizetype count)
{
    std::lock_guard lock(m_writeMutex);
    if (m_master < 0) {
        errno = EBADF;
        return -1;
    }
    return ::write(m_master, bytes, size_t(count));
}

void SimulatedInstrument::hangUp()
{
    std::lock_guard lock(m_writeMutex);
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}
