// lmrk-cli: the LoftReader's downloads and clock sync from a terminal, a script or a
// scheduled job, with the core, the settings and the reports of the LMRK window.
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "StopSignals.h"

#include <QCoreApplication>

#include <csignal>

namespace {

using namespace lmrk::cli;

struct Command
{
    QString name;
    QString summary;
    int (*run)(const QStringList &arguments);
};

const QList<Command> &commands()
{
    static const QList<Command> all{
        {QStringLiteral("download"), QStringLiteral("Download the data logs, as \"Read Datalog(s)\" does"), download},
        {QStringLiteral("sync-clock"), QStringLiteral("Set the LoftReader's date and time from this PC's clock"), syncClock},
        {QStringLiteral("ports"), QStringLiteral("List the serial ports that exist"), listPorts},
        {QStringLiteral("archive"), QStringLiteral("List, show and export the downloads kept in the archive"), archiveCommand},
    };
    return all;
}

const QCommandLineOption kHelp({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
const QCommandLineOption kVersion({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version and exit."));

QString helpText()
{
    QString text = QStringLiteral("Usage: lmrk-cli COMMAND [options]\n"
                                  "Downloads the data logs of a LoftReader from a terminal, with the settings of LMRK.\n\n"
                                  "Commands:\n");
    for (const Command &command : commands())
        text += QStringLiteral("  %1  %2\n").arg(command.name, -12).arg(command.summary);
    return text + QStringLiteral("\nRun 'lmrk-cli COMMAND --help' for the options of a command.\n\nOptions:\n")
        + optionsHelp({kHelp, kVersion})
        + QStringLiteral("\nExit status: 0 done, 1 wrong usage, 2 the port cannot be opened, 3 the instrument did not\n"
                         "answer, the listing was cut short or could not be read, 4 an output file or the archive\n"
                         "cannot be written, 5 the archive cannot be read, 128+n ended by signal n (129 SIGHUP,\n"
                         "130 SIGINT, 143 SIGTERM).\n");
}

bool names(const QCommandLineOption &option, const QString &word)
{
    const QString name = word.startsWith(QStringLiteral("--")) ? word.mid(2) : word.mid(1);
    return word.startsWith(QLatin1Char('-')) && option.names().contains(name);
}

int run(const QStringList &arguments)
{
    const QString word = arguments.value(1);
    if (word.isEmpty()) {
        printError(QStringLiteral("which command?\n") + helpText());
        return WrongUsage;
    }
    if (names(kHelp, word)) {
        printOut(helpText());
        return Done;
    }
    if (names(kVersion, word)) {
        printOut(QStringLiteral("lmrk-cli %1\n").arg(QCoreApplication::applicationVersion()));
        return Done;
    }
    for (const Command &command : commands()) {
        if (command.name == word)
            return command.run(arguments.mid(2));
    }
    printError(QStringLiteral("no command '%1'\nTry 'lmrk-cli --help'.").arg(word));
    return WrongUsage;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread starts, so that no thread takes the two signals the default way.
    StopSignals::block();
    // A reader of the status lines that goes away must not end a download.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(LMRK_VERSION_MAJOR).arg(LMRK_VERSION_MINOR).arg(LMRK_VERSION_PATCH));
    return run(app.arguments());
}
