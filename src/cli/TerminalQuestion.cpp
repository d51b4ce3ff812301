#include "TerminalQuestion.h"

#include "CommandParser.h"
#include "StopSignals.h"
#include "TerminalOutput.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <unistd.h>

namespace lmrk::cli {

std::optional<QString> askOnTerminal(const QString &question, StopSignals &stop, const QString &stopped)
{
    TerminalOutput(STDERR_FILENO).write(question.toLocal8Bit());
    QEventLoop loop;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray answer;
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0)
            answer.append(buffer, got);
        if (got <= 0 || answer.contains('\n'))
            loop.quit();
    });
    QObject::connect(&stop, &StopSignals::stopRequested, &loop, &QEventLoop::quit);
    if (stop.received().isEmpty())
        loop.exec();
    if (!stop.received().isEmpty()) {
        TerminalOutput(STDERR_FILENO).write("\n");
        printError(QStringLiteral("stopped by %1; ").arg(stop.received()) + stopped);
        return std::nullopt;
    }
    const qsizetype end = answer.indexOf('\n');
    return QString::fromLocal8Bit(end < 0 ? answer : answer.left(end)).trimmed();
}

} // namespace lmrk::cli
