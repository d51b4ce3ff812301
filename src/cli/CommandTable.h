#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

namespace lmrk::cli {

// One command of lmrk-cli. A name of two words ("archive list") puts the command in a
// group that `lmrk-cli archive` lists. A command without a summary is left out of the
// help (the shell completion's helper).
struct Command
{
    QString name;
    QString summary;
    int (*run)(const QStringList &arguments); // the words after the name; returns the exit code
};

// Every command, in the order the help lists them. A new command is one more row here.
const QList<Command> &commands();

// The whole command line after the program's name: finds the command (global options
// may come before it), runs it and returns the exit code (OutputClosed, quietly, once
// standard output's reader went away).
int runCommandLine(const QStringList &arguments);

// The options that may come before the command: the global ones, --help and --version.
QList<QCommandLineOption> topLevelOptions();

// The names a shell completes after `words` (the command's words typed so far): the
// commands, or those of the group `words` names.
QStringList commandNames(const QStringList &words);

} // namespace lmrk::cli
