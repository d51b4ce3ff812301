// lmrk-cli: the LoftReader's downloads and clock sync from a terminal, a script or a
// scheduled job, with the core, the settings and the reports of the LMRK window.
#include "ArchiveWork.h"
#include "CommandTable.h"
#include "Commands.h"
#include "StopSignals.h"

#include <QApplication>

#include <memory>

#include <csignal>

int main(int argc, char *argv[])
{
    // Before any thread starts, so that no thread takes the two signals the default way.
    lmrk::cli::StopSignals::block();
    // A reader that goes away must not end the program in mid-step: a write to it fails
    // instead. A closed standard output then ends the command quietly (OutputClosed), and
    // status lines that nobody reads are dropped.
    std::signal(SIGPIPE, SIG_IGN);
    // Only a command that draws pages (a chart is a graphics widget) needs an application of
    // widgets, on a platform that needs no display.
    std::unique_ptr<QCoreApplication> application;
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    if (lmrk::cli::drawsPages(words)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(LMRK_VERSION_MAJOR).arg(LMRK_VERSION_MINOR).arg(LMRK_VERSION_PATCH));
    const int exitCode = lmrk::cli::runCommandLine(app.arguments().mid(1));
    // Archive work that a stop left waiting for a server must not keep the program.
    lmrk::cli::stopArchiveWork(exitCode);
    return exitCode;
}
