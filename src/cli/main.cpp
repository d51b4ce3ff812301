// lmrk-cli: the LoftReader's downloads and clock sync from a terminal, a script or a
// scheduled job, with the core, the settings and the reports of the LMRK window.
#include "ArchiveWork.h"
#include "CommandTable.h"
#include "StopSignals.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // Before any thread starts, so that no thread takes the two signals the default way.
    lmrk::cli::StopSignals::block();
    // A reader that goes away must not end the program in mid-step: a write to it fails
    // instead. A closed standard output then ends the command quietly (OutputClosed), and
    // status lines that nobody reads are dropped.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(LMRK_VERSION_MAJOR).arg(LMRK_VERSION_MINOR).arg(LMRK_VERSION_PATCH));
    const int exitCode = lmrk::cli::runCommandLine(app.arguments().mid(1));
    // Archive work that a stop left waiting for a server must not keep the program.
    lmrk::cli::stopArchiveWork(exitCode);
    return exitCode;
}
