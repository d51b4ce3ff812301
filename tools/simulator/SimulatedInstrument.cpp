#include "SimulatedInstrument.h"

#include "Listing.h"

#include <QDateTime>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr auto kByteTime = std::chrono::microseconds(1042); // 10 bits at 9600 baud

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

SimulatedInstrument::SimulatedInstrument(SimScenario scenario) : m_scenario(std::move(scenario))
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    char name[128] = {};
    if (ptsname_r(m_master, name, sizeof name) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    m_devicePath = QString::fromLocal8Bit(name);
    m_slaveKeeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveKeeper >= 0)
        makeRaw(m_slaveKeeper);
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe");
    m_thread = std::thread([this] { run(); });
}

SimulatedInstrument::~SimulatedInstrument()
{
    stop();
}

void SimulatedInstrument::stop()
{
    if (m_stopping.exchange(true))
        return;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    if (m_thread.joinable())
        m_thread.join();
    hangUp();
    if (m_slaveKeeper >= 0)
        ::close(m_slaveKeeper);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_slaveKeeper = m_wake[0] = m_wake[1] = -1;
}

void SimulatedInstrument::inject(const QByteArray &bytes)
{
    std::lock_guard lock(m_writeMutex);
    if (m_master >= 0)
        [[maybe_unused]] const auto written = ::write(m_master, bytes.constData(), size_t(bytes.size()));
}

QList<QByteArray> SimulatedInstrument::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

bool SimulatedInstrument::waitForCommands(int count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (commands().size() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return commands().size() >= count;
}

void SimulatedInstrument::hangUp()
{
    std::lock_guard lock(m_writeMutex);
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

void SimulatedInstrument::run()
{
    while (!m_stopping && m_master >= 0) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN)) {
            // Nobody holds the line open: wait until somebody does.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        char buffer[256];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0)
            continue;
        m_input.append(buffer, got);
        qsizetype end;
        while ((end = m_input.indexOf('\r')) >= 0) {
            QByteArray command = m_input.left(end);
            m_input.remove(0, end + 1);
            if (m_input.startsWith('\n'))
                m_input.remove(0, 1);
            command.replace("\n", "");
            {
                std::lock_guard lock(m_mutex);
                m_commands << command;
            }
            if (!m_scenario.silent)
                answer(command);
        }
    }
}

void SimulatedInstrument::answer(const QByteArray &command)
{
    if (command == "%SER") {
        if (m_scenario.answersSerial)
            send(m_scenario.serial + "\r\n");
    } else if (command == "=") {
        sendListing();
    } else if (command.startsWith("#DATE:")) {
        send("Date set " + command.mid(6) + "\r\n");
    } else if (command.startsWith("#TIME:")) {
        send("Time set " + command.mid(6) + "\r\n");
    } else if (command == "%TD") {
        send(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy HH:mm:ss")).toLatin1() + "\r\n");
    } else {
        send("?\r\n");
    }
}

void SimulatedInstrument::sendListing()
{
    const QList<QByteArray> lines = listing::lines(m_scenario.listing);
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNumber = i + 1;
        if (m_scenario.silentFromLine > 0 && lineNumber >= m_scenario.silentFromLine)
            return;
        const QByteArray &line = lines.at(i);
        bool sent;
        if (m_scenario.splitCrLf && line.endsWith("\r\n")) {
            sent = send(line.chopped(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sent = sent && send("\n");
        } else {
            sent = send(line);
        }
        if (!sent)
            return;
        if (const int pause = m_scenario.pauses.value(lineNumber); pause > 0) {
            // Silent for a while; stop() ends the pause at once.
            pollfd wake{m_wake[0], POLLIN, 0};
            if (poll(&wake, 1, pause) != 0)
                return;
        }
        if (m_scenario.hangUpAfterLine > 0 && lineNumber >= m_scenario.hangUpAfterLine) {
            // Let the program take what was sent before the line goes dead.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            hangUp();
            return;
        }
    }
}

bool SimulatedInstrument::send(const QByteArray &bytes)
{
    const int burst = m_scenario.paced ? qMax(1, m_scenario.burst) : int(bytes.size());
    // Bytes the instrument has ready go out back to back: a write that comes within a
    // burst of the last one keeps its schedule, however late this thread woke up.
    const auto now = std::chrono::steady_clock::now();
    auto due = now - m_lineFreeAt < kByteTime * burst ? m_lineFreeAt : now;
    for (qsizetype at = 0; at < bytes.size(); at += burst) {
        if (m_stopping || m_master < 0)
            return false;
        const qsizetype count = qMin<qsizetype>(burst, bytes.size() - at);
        if (m_scenario.paced) {
            due += kByteTime * count;
            std::this_thread::sleep_until(due);
        }
        qsizetype done = 0;
        while (done < count) {
            ssize_t written;
            {
                std::lock_guard lock(m_writeMutex);
                written = ::write(m_master, bytes.constData() + at + done, size_t(count - done));
            }
            if (written < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    // The program is not reading: wait for room, or for stop().
                    pollfd fds[2] = {{m_master, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
                    poll(fds, 2, -1);
                    if (fds[1].revents)
                        return false;
                    continue;
                }
                return false;
            }
            done += written;
        }
    }
    m_lineFreeAt = due;
    return true;
}
