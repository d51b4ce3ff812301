#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

namespace lmrk::cli {

// The options of one lmrk-cli command, its --help and its usage errors, the same way
// for every command. Help goes to standard output; a usage error names what is wrong on
// standard error and points to the command's --help.
class CommandParser
{
public:
    CommandParser(QString command, QString usage, QString description, const QList<QCommandLineOption> &options);

    // Parses the words after the command's name, of which at most `words` may be other
    // than options. False when the command is over already (help shown, or a usage
    // error); exitCode() then says how it ended.
    bool parse(const QStringList &arguments, qsizetype words = 0);
    int exitCode() const { return m_exitCode; }

    bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return m_parser.value(option); }
    QStringList positionalArguments() const { return m_parser.positionalArguments(); }

    // Reports a usage error found after parsing; exitCode() becomes WrongUsage.
    void refuse(const QString &what);

    QString helpText() const;

private:
    QString m_command;
    QString m_usage;
    QString m_description;
    QList<QCommandLineOption> m_options;
    QCommandLineOption m_help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineParser m_parser;
    int m_exitCode = 0;
};

// "lmrk-cli: " + text + a line end on standard error.
void printError(const QString &text);

// Text on standard output as it is.
void printOut(const QString &text);

// The options and their descriptions, one per line, aligned: the Options part of a help.
QString optionsHelp(const QList<QCommandLineOption> &options);

} // namespace lmrk::cli
