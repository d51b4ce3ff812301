/*
 * Holds the table of lmrk-cli commands and routes a command line to one of them. runCommand parses
 * only the top-level options and stops at the first word that is not an option. commandFor then
 * matches either one word or a group word plus a second word against commands(). The chosen
 * command's run gets its remaining words, then any global options given before it. help uses the
 * same lookup and runs a command with --help, and commandNames supplies completion. Output
 * exceptions from printOut are caught at the top and become exit codes.
 */
#include "CommandTable.h"

#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "TerminalOutput.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <unistd.h>

namespace lmrk::cli {

namespace {

const QCommandLineOption kVersion(QStringLiteral("version"), QStringLiteral("Show the version and exit."));

const QString kExitStatus = QStringLiteral(
    "Exit status: 0 done, also when the archive could not be reached (the download waits safely on this PC); 1 wrong "
    "usage; 2 the port cannot be opened; 3 the LoftReader did not answer or the download was cut short (what arrived "
    "is kept); 4 an output file cannot be written, or no journal and no archive holds the download; 5 an archive command "
    "failed; 128 + n ended by signal n (129 SIGHUP, 130 Ctrl-C, 143 SIGTERM; what arrived is kept); 141 standard output "
    "was closed by its reader (| head), said by no message. Every exit other than 0 and 141 ends with one line that starts "
    "with \"lmrk-cli: \" and says what happened and what to do.");

QString groupOf(const QString &name)
{
    // The first word of a name; a one-word command such as "download" is its own group.
    return name.section(QLatin1Char(' '), 0, 0);
}

bool isListed(const Command &command)
{
    // An empty summary hides a command from help and completion, as with "__complete", which find
    // can still reach.
    return !command.summary.isEmpty();
}

// The words that start a command: "download", "archive", ...
QStringList firstWords()
{
    // Each first word appears once, in table order: "download", "watch", "sync-clock", "ports",
    // "archive", "help".
    QStringList words;
    for (const Command &command : commands()) {
        if (isListed(command) && !words.contains(groupOf(command.name)))
            words << groupOf(command.name);
    }
    return words;
}

// The pointer points into the static table of commands() and stays valid for the rest of the run.
const Command *find(const QString &name)
{
    for (const Command &command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

QString commandsHelp(const QString &group)
{
    qsizetype width = 0;
    // Width comes from every command, not only the group, so main help and group help align their
    // summaries the same way.
    for (const Command &command : commands())
        width = qMax(width, command.name.size());
    QString text;
    for (const Command &command : commands()) {
        if (isListed(command) && (group.isEmpty() || groupOf(command.name) == group)) {
            text += QStringLiteral("  %1  %2\n").arg(command.name, -int(width)).arg(command.summary);
        }
    }
    return text;
}

QList<QCommandLineOption> globalOptions()
{
    return QList<QCommandLineOption>{portOption()} + verbosityOptions();
}

} // namespace

QList<QCommandLineOption> topLevelOptions()
{
    return globalOptions() + QList<QCommandLineOption>{helpOption(), kVersion};
}

namespace {

QString mainHelp()
{
    return QStringLiteral("Usage: lmrk-cli [GLOBAL OPTIONS] COMMAND [OPTIONS]\n")
        + wrappedHelp(QStringLiteral("Downloads the data logs of a LoftReader and sets its clock from a terminal, a "
                                     "script or a scheduled job, with the settings and the archive of LMRK."))
        + QStringLiteral("\n\nCommands:\n") + commandsHelp({})
        + QStringLiteral("\nRun 'lmrk-cli help COMMAND' for the options of a command.\n\n"
                         "Global options (before or after the command; --port for download, watch, sync-clock and ports):\n")
        + optionsHelp(globalOptions()) + QStringLiteral("\nOptions:\n") + optionsHelp({helpOption(), kVersion})
        + QLatin1Char('\n') + wrappedHelp(kExitStatus) + QLatin1Char('\n');
}

QString groupHelp(const QString &group)
{
    return QStringLiteral("Usage: lmrk-cli %1 COMMAND [OPTIONS]\n\nCommands:\n").arg(group) + commandsHelp(group)
        + QStringLiteral("\nRun 'lmrk-cli help %1 COMMAND' for the options of a command.\n").arg(group);
}

// Help on standard error, then the closing line: a usage error that needs the list.
int usageWithHelp(const QString &helpText, const QString &what)
{
    // Help goes to standard error, so standard output stays empty on a usage error.
    TerminalOutput(STDERR_FILENO).write(helpText.toLocal8Bit() + '\n');
    printError(what);
    return WrongUsage;
}

bool isHelp(const QString &word)
{
    return word == QLatin1String("-h") || word == QLatin1String("--help");
}

// The command `words` name, with the words after its name; nullptr after a usage error
// (reported, with `exitCode` set) or when help was asked for.
const Command *commandFor(const QStringList &words, QStringList &rest, int &exitCode)
{
    const QString first = words.value(0);
    // A one-word command matches whole: "download -v" gives rest ["-v"].
    if (const Command *command = find(first); command != nullptr) {
        rest = words.mid(1);
        return command;
    }
    // An unknown first word is compared with the first words only, e.g. "dowload" gets "; did you
    // mean download?".
    if (!firstWords().contains(first)) {
        exitCode = WrongUsage;
        printError(QStringLiteral("no command '%1'").arg(first) + didYouMean(first, firstWords())
                   + QStringLiteral(" ('lmrk-cli help' lists the commands)"));
        return nullptr;
    }
    const QString second = words.value(1);
    // A group word plus a second word: "archive list x" gives the "archive list" command with rest
    // ["x"].
    if (const Command *command = find(first + QLatin1Char(' ') + second); command != nullptr && !second.isEmpty()) {
        rest = words.mid(2);
        return command;
    }
    // "archive --help" prints the list of the group's commands and ends Done.
    if (isHelp(second)) {
        printOut(groupHelp(first));
        exitCode = Done;
        return nullptr;
    }
    QStringList names;
    for (const Command &command : commands()) {
        if (isListed(command) && groupOf(command.name) == first)
            names << command.name.section(QLatin1Char(' '), 1);
    }
    // "archive" alone, or followed by an option, prints the group's help on standard error and
    // asks which command was meant.
    if (second.isEmpty() || second.startsWith(QLatin1Char('-'))) {
        exitCode = usageWithHelp(groupHelp(first),
                                 QStringLiteral("%1: which command? One of: %2").arg(first, names.join(QStringLiteral(", "))));
        return nullptr;
    }
    // Suggestions here come from second words only, e.g. "archive lst" gets "; did you mean
    // list?".
    printError(QStringLiteral("%1: no command '%2'").arg(first, second) + didYouMean(second, names)
               + QStringLiteral(" ('lmrk-cli help %1' lists them)").arg(first));
    exitCode = WrongUsage;
    return nullptr;
}

int help(const QStringList &arguments)
{
    // "help" and "help -h" both show the main help.
    if (arguments.isEmpty() || (arguments.size() == 1 && isHelp(arguments.constFirst()))) {
        printOut(mainHelp());
        return Done;
    }
    // The find check keeps one-word commands such as "download", which are also first words, out
    // of group help; they fall through to their own --help.
    if (arguments.size() == 1 && find(arguments.constFirst()) == nullptr && firstWords().contains(arguments.constFirst())) {
        printOut(groupHelp(arguments.constFirst()));
        return Done;
    }
    QStringList rest;
    int exitCode = Done;
    const Command *command = commandFor(arguments, rest, exitCode);
    if (command == nullptr)
        return exitCode;
    // "help archive list extra" is refused because help takes exactly one command.
    if (!rest.isEmpty()) {
        printError(QStringLiteral("help: unexpected '%1' (give one command)").arg(rest.constFirst()));
        return WrongUsage;
    }
    // The command's own parser prints its help and ends Done.
    return command->run({QStringLiteral("--help")});
}

} // namespace

const QList<Command> &commands()
{
    // Built once on first call; commands with an empty summary stay runnable but are not listed.
    static const QList<Command> all{
        {QStringLiteral("download"), QStringLiteral("Download the LoftReader's data logs and keep them in the archive"), download},
        {QStringLiteral("watch"), QStringLiteral("Download each LoftReader when its port appears, for a service"), watch},
        {QStringLiteral("sync-clock"), QStringLiteral("Set the LoftReader's date and time from this computer's clock"), syncClock},
        {QStringLiteral("ports"), QStringLiteral("List the serial ports, marking the one in use"), listPorts},
        {QStringLiteral("archive list"), QStringLiteral("List the downloads kept in the archive"), archiveList},
        {QStringLiteral("archive show"), QStringLiteral("Show one download of the archive and its files"), archiveShow},
        {QStringLiteral("archive export"), QStringLiteral("Write one download of the archive to files"), archiveExport},
        {QStringLiteral("archive history"), QStringLiteral("Write one instrument's stored downloads as one series, each file once"), archiveHistory},
        {QStringLiteral("archive report"), QStringLiteral("Write a printable PDF report of a download or an instrument's history"), archiveReport},
        {QStringLiteral("archive stats"), QStringLiteral("Show the statistics of each file of one download of the archive"), archiveStats},
        {QStringLiteral("archive sync"), QStringLiteral("Store the downloads that wait for the archive"), archiveSync},
        {QStringLiteral("archive check"), QStringLiteral("Check the whole archive for damage"), archiveCheck},
        {QStringLiteral("archive delete"), QStringLiteral("Mark one download of the archive deleted"), archiveDelete},
        {QStringLiteral("archive restore"), QStringLiteral("Bring back a download marked deleted"), archiveRestore},
        {QStringLiteral("archive purge"), QStringLiteral("Remove deleted downloads for good"), archivePurge},
        {QStringLiteral("archive limits"), QStringLiteral("Show or set the limits readings are counted against, with who set them and why"), archiveLimits},
        {QStringLiteral("archive grant"), QStringLiteral("Give a PostgreSQL role what a PC needs to use the team's archive"), archiveGrant},
        {QStringLiteral("archive audit"), QStringLiteral("Show the audit trail: who stored, deleted or restored what, when and why"), archiveAudit},
        {QStringLiteral("archive sign"), QStringLiteral("Sign one download of the team archive: reviewed, approved or rejected"), archiveSign},
        {QStringLiteral("help"), QStringLiteral("Show the commands, or the options of one command"), help},
        {QStringLiteral("__complete"), {}, completeWords},
    };
    return all;
}

namespace {

int runCommand(const QStringList &arguments)
{
    QCommandLineParser global;
    global.addOptions(topLevelOptions());
    // The first word that is no option names the command; all after it is the command's.
    global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!global.parse(QStringList{QStringLiteral("lmrk-cli")} + arguments)) {
        printError(parseError(global, typedNames(topLevelOptions())) + QStringLiteral(" ('lmrk-cli help' lists the options)"));
        return WrongUsage;
    }
    // --help is checked before --version, so a line with both shows help.
    if (global.isSet(helpOption()))
        return help({});
    if (global.isSet(kVersion)) {
        printOut(QStringLiteral("lmrk-cli %1\n").arg(QCoreApplication::applicationVersion()));
        return Done;
    }
    const QStringList words = global.positionalArguments();
    if (words.isEmpty())
        return usageWithHelp(mainHelp(), QStringLiteral("which command? 'lmrk-cli help' lists them"));
    // The words from the command on end the command line: those before them are the
    // global options, given to the command after its own words, where it takes them too.
    const QStringList globalWords = arguments.first(arguments.size() - words.size());
    // Example: "-v archive list --json" gives words ["archive", "list", "--json"] and globalWords
    // ["-v"]. "archive list" then runs with ["--json", "-v"].
    QStringList rest;
    int exitCode = Done;
    const Command *command = commandFor(words, rest, exitCode);
    return command == nullptr ? exitCode : command->run(rest + globalWords);
}

} // namespace

int runCommandLine(const QStringList &arguments)
{
    // Catching here lets printOut end the run from inside any command.
    try {
        return runCommand(arguments);
    } catch (const StandardOutputClosed &) {
        // Returns OutputClosed without printing anything, because the reader is gone.
        return OutputClosed;
    } catch (const StandardOutputFailed &failed) {
        return standardOutputNotWritten(failed);
    }
}

QStringList commandNames(const QStringList &words)
{
    // With nothing typed yet, completion offers the first words.
    if (words.isEmpty())
        return firstWords();
    QStringList names;
    for (const Command &command : commands()) {
        // Only second words of two-word names are offered: ["archive"] gives "list", "show" and so
        // on, while ["download"] gives nothing.
        if (isListed(command) && groupOf(command.name) == words.constFirst() && command.name.contains(QLatin1Char(' ')))
            names << command.name.section(QLatin1Char(' '), 1);
    }
    return names;
}

} // namespace lmrk::cli
