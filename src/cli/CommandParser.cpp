#include "CommandParser.h"

#include "ExitCode.h"
#include "TerminalOutput.h"

#include <unistd.h>

namespace lmrk::cli {

namespace {
constexpr qsizetype kHelpWidth = 79;

// `text` broken into lines of at most `width` characters at spaces, every line after
// the first indented by `indent` spaces.
QString wrapped(const QString &text, qsizetype width, qsizetype indent)
{
    QString out;
    qsizetype lineLength = 0;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            out += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            lineLength = 0;
        } else if (lineLength > 0) {
            out += QLatin1Char(' ');
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
    }
    return out;
}

QString optionSyntax(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString syntax = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        syntax += QLatin1Char(' ') + option.valueName();
    return syntax;
}
} // namespace

QString optionsHelp(const QList<QCommandLineOption> &options)
{
    qsizetype width = 0;
    for (const QCommandLineOption &option : options)
        width = qMax(width, optionSyntax(option).size());
    const qsizetype indent = 2 + width + 2;
    QString out;
    for (const QCommandLineOption &option : options)
        out += QStringLiteral("  %1  %2\n")
                   .arg(optionSyntax(option), -int(width))
                   .arg(wrapped(option.description(), kHelpWidth - indent, indent));
    return out;
}

void printError(const QString &text)
{
    TerminalOutput(STDERR_FILENO).write((QStringLiteral("lmrk-cli: ") + text + QLatin1Char('\n')).toLocal8Bit());
}

void printOut(const QString &text)
{
    TerminalOutput(STDOUT_FILENO).write(text.toLocal8Bit());
}

CommandParser::CommandParser(QString command, QString usage, QString description, const QList<QCommandLineOption> &options)
    : m_command(std::move(command)), m_usage(std::move(usage)), m_description(std::move(description)), m_options(options)
{
    m_options << m_help;
    m_parser.addOptions(m_options);
}

bool CommandParser::parse(const QStringList &arguments, qsizetype words)
{
    if (!m_parser.parse(QStringList{QStringLiteral("lmrk-cli")} + arguments)) {
        refuse(m_parser.errorText());
        return false;
    }
    if (m_parser.isSet(m_help)) {
        printOut(helpText());
        m_exitCode = Done;
        return false;
    }
    if (m_parser.positionalArguments().size() > words) {
        refuse(QStringLiteral("unexpected '%1'").arg(m_parser.positionalArguments().at(words)));
        return false;
    }
    return true;
}

void CommandParser::refuse(const QString &what)
{
    printError(QStringLiteral("%1: %2\nTry 'lmrk-cli %1 --help'.").arg(m_command, what));
    m_exitCode = WrongUsage;
}

QString CommandParser::helpText() const
{
    return QStringLiteral("Usage: lmrk-cli %1 %2\n%3\n\nOptions:\n").arg(m_command, m_usage, wrapped(m_description, kHelpWidth, 0))
        + optionsHelp(m_options);
}

} // namespace lmrk::cli
