/*
 * Asks one question on standard error and reads one line from standard input inside a local event
 * loop, so that a stop signal can end the wait. For a secret answer, EchoOff switches the
 * terminal's echo off and restores it when it is reset. A stop that came first yields nullopt and
 * an error line; otherwise the text up to the first line end is returned.
 */
#include "TerminalQuestion.h"

#include "CommandParser.h"
#include "StopSignals.h"
#include "TerminalOutput.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <termios.h>
#include <unistd.h>

namespace lmrk::cli {

namespace {

// Standard input's terminal without its echo while this lives; nothing where standard
// input is no terminal.
class EchoOff
{
public:
    EchoOff()
    {
        // Where standard input is no terminal this fails, m_off stays false and the destructor
        // does nothing.
        if (::tcgetattr(STDIN_FILENO, &m_before) != 0)
            return;
        termios quiet = m_before;
        // ECHONL is cleared too, so even the line end is not echoed; the destructor writes it
        // instead.
        quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        m_off = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (!m_off)
            return;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &m_before);
        // The line end typed was not echoed either.
        TerminalOutput(STDERR_FILENO).write("\n");
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    termios m_before{};
    bool m_off = false;
};

} // namespace

std::optional<QString> askOnTerminal(const QString &question, StopSignals &stop, const QString &stopped, Answer kind)
{
    std::optional<EchoOff> echoOff;
    if (kind == Answer::Secret)
        echoOff.emplace();
    TerminalOutput(STDERR_FILENO).write(question.toLocal8Bit());
    QEventLoop loop;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray answer;
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buffer[256];
        // Reads up to 256 bytes per wake-up. End of input or an error (got <= 0) also ends the
        // wait, and bytes after the first line end are dropped later.
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0)
            answer.append(buffer, got);
        if (got <= 0 || answer.contains('\n'))
            loop.quit();
    });
    QObject::connect(&stop, &StopSignals::stopRequested, &loop, &QEventLoop::quit);
    // A signal that came before this line would never emit stopRequested into the loop, so a stop
    // already received skips the wait.
    if (stop.received().isEmpty())
        loop.exec();
    // Echo is restored, and its line end written, before the stop message below is printed.
    echoOff.reset();
    if (!stop.received().isEmpty()) {
        // With echo on, the cursor still stands after the question, so the line is ended by hand.
        if (kind != Answer::Secret)
            TerminalOutput(STDERR_FILENO).write("\n");
        printError(QStringLiteral("stopped by %1; ").arg(stop.received()) + stopped);
        return std::nullopt;
    }
    const qsizetype end = answer.indexOf('\n');
    const QString line = QString::fromLocal8Bit(end < 0 ? answer : answer.left(end));
    return kind == Answer::Secret ? line : line.trimmed();
}

} // namespace lmrk::cli
