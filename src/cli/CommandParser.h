#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

namespace lmrk::cli {

struct StandardOutputFailed;

// The options of one lmrk-cli command, its --help and its usage errors, the same way
// for every command. Every command also takes the global -v/--verbose and -q/--quiet.
// Help goes to standard output; a usage error is one closing line on standard error
// that names what is wrong, with a guess at what was meant where one is near.
class CommandParser
{
public:
    CommandParser(QString command, QString usage, QString description, const QList<QCommandLineOption> &options);

    // Parses the words after the command's name, of which at most `words` may be other
    // than options. False when the command is over already (help shown, or a usage
    // error); exitCode() then says how it ended.
    bool parse(const QStringList &arguments, qsizetype words = 0);
    // `option` may be given more than once; any other option with a value only once.
    void allowRepeats(const QCommandLineOption &option) { m_repeatable << option.names(); }
    int exitCode() const { return m_exitCode; }

    // Whether `option` is one of the command's own.
    bool offers(const QCommandLineOption &option) const;
    bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return m_parser.value(option); }
    QStringList values(const QCommandLineOption &option) const { return m_parser.values(option); }
    QStringList positionalArguments() const { return m_parser.positionalArguments(); }

    // -1 with --quiet (failures only), 0 by default, 1 with -v, 2 with -vv or more.
    int verbosity() const { return m_verbosity; }

    // Reports a usage error found after parsing; exitCode() becomes WrongUsage.
    void refuse(const QString &what);

    QString helpText() const;

private:
    QString m_command;
    QString m_usage;
    QString m_description;
    QList<QCommandLineOption> m_options;
    QStringList m_repeatable;
    QCommandLineParser m_parser;
    int m_verbosity = 0;
    int m_exitCode = 0;
};

// -v/--verbose and -q/--quiet, which every command takes, before or after its name.
QList<QCommandLineOption> verbosityOptions();

// -h/--help.
QCommandLineOption helpOption();

// "lmrk-cli: " + text + a line end on standard error.
void printError(const QString &text);

// Text on standard output as it is. Raises StandardOutputClosed when its reader went away,
// StandardOutputFailed when it cannot take the text for another reason.
void printOut(const QString &text);

// Says why standard output could not take the text; OutputNotWritten.
int standardOutputNotWritten(const StandardOutputFailed &failed);

// The options and their descriptions, one per line, aligned: the Options part of a help.
QString optionsHelp(const QList<QCommandLineOption> &options);

// `text` broken into lines of at most 79 characters at spaces.
QString wrappedHelp(const QString &text);

// "; did you mean NAME?" for the one of `names` nearest to `word` (a typo or the start of
// a name); empty when none is near.
QString didYouMean(const QString &word, const QStringList &names);

// What is wrong with the words `parser` refused to parse: "no option --x", with a guess
// among `names` (typed as typedNames gives them), or Qt's own words without the full stop.
QString parseError(const QCommandLineParser &parser, const QStringList &names);

// What a shell completes for a command, one a line: each name of `options` as it is
// typed, followed by " " and its value's name where it takes one ("--port N|PATH"),
// then the words of `usage` that stand for what is not an option ("ID").
QString completionList(const QList<QCommandLineOption> &options, const QString &usage);

// Every name of `options` as it is typed: "--port", "-p", ...
QStringList typedNames(const QList<QCommandLineOption> &options);

} // namespace lmrk::cli
