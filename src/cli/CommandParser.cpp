/*
 * Provides the parsing and printing that every lmrk-cli command shares. CommandParser wraps a
 * QCommandLineParser with the command's own options, then verbosity and help, plus a hidden
 * --list-options. parse() settles help, completion, repeated values, clashing verbosity and
 * surplus words before a command does its work. Usage errors go through refuse(), which prints one
 * line and records WrongUsage. Free helpers wrap help text, align option columns, build completion
 * lists and suggest near names by edit distance. printOut throws on a failed write so
 * runCommandLine can end the run from any depth.
 */
#include "CommandParser.h"

#include "ExitCode.h"
#include "TerminalOutput.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lmrk::cli {

namespace {
// Help lines are kept to at most 79 characters where words allow.
constexpr qsizetype kHelpWidth = 79;

// `text` broken into lines of at most `width` characters at spaces, every line after
// the first indented by `indent` spaces.
QString wrapped(const QString &text, qsizetype width, qsizetype indent)
{
    QString out;
    qsizetype lineLength = 0;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The indent added after a break is not counted in lineLength, so callers pass a width
        // already reduced by the indent. A single word longer than width still goes out whole on
        // its own line. Example with width 10 and "aaaa bbbb cc": 4, then 4+1+4=9 fits, then
        // 9+1+2=12 breaks before "cc".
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

// Letters inserted, removed, changed or swapped with the next one to turn `a` into `b`.
qsizetype editDistance(const QString &a, const QString &b)
{
    // d[i][j] is the distance between the first i letters of a and the first j letters of b; row 0
    // and column 0 cost one edit per letter.
    QList<QList<qsizetype>> d(a.size() + 1, QList<qsizetype>(b.size() + 1, 0));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype changed = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
            // An adjacent swap costs one edit, not two: "pro" to "por" reaches d[3][3] = d[1][1] +
            // 1 = 1.
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

const QCommandLineOption kVerbose({QStringLiteral("v"), QStringLiteral("verbose")},
                                  QStringLiteral("Show the listing's lines as they come; twice (-vv) also the log "
                                                 "messages."));
const QCommandLineOption kQuiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                QStringLiteral("Show nothing but failures."));
const QCommandLineOption kHelp({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));

// The option names of a command, one a line, for the shell's completion.
QCommandLineOption listOptionsOption()
{
    QCommandLineOption option(QStringLiteral("list-options"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// Single-letter names take one dash and longer ones two, with the value name after them, e.g. "-v,
// --verbose".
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

QString wrappedHelp(const QString &text)
{
    return wrapped(text, kHelpWidth, 0);
}

QString completionList(const QList<QCommandLineOption> &options, const QString &usage)
{
    QString list;
    for (const QCommandLineOption &option : options) {
        // Skips hidden options, so --list-options never offers itself.
        if (option.flags().testFlag(QCommandLineOption::HiddenFromHelp))
            continue;
        for (const QString &name : typedNames({option}))
            list += option.valueName().isEmpty() ? name + QLatin1Char('\n') : name + QLatin1Char(' ') + option.valueName() + QLatin1Char('\n');
    }
    for (const QString &word : usage.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Bracketed usage words such as "[options]" are optional parts and are left out; bare
        // words such as "ID" are listed.
        if (!word.startsWith(QLatin1Char('[')))
            list += word + QLatin1Char('\n');
    }
    return list;
}

QStringList typedNames(const QList<QCommandLineOption> &options)
{
    QStringList typed;
    for (const QCommandLineOption &option : options) {
        for (const QString &name : option.names())
            typed << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    }
    return typed;
}

QString didYouMean(const QString &word, const QStringList &names)
{
    QString best;
    // The distance must be strictly below the threshold: at most 1 for words under 5 letters, at
    // most 2 otherwise. On a tie the earlier name wins.
    qsizetype bestDistance = word.size() < 5 ? 2 : 3;
    for (const QString &name : names) {
        // A prefix longer than two letters wins at once, in the order of names: "--verb" gives
        // "--verbose" without any distance being computed.
        if (name.size() > 2 && word.size() > 2 && name.startsWith(word))
            return QStringLiteral("; did you mean %1?").arg(name);
        const qsizetype distance = editDistance(word, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best.isEmpty() ? QString() : QStringLiteral("; did you mean %1?").arg(best);
}

QString parseError(const QCommandLineParser &parser, const QStringList &names)
{
    const QStringList unknown = parser.unknownOptionNames();
    // Not an unknown option, e.g. a missing value: Qt's message is used with its final full stop
    // removed.
    if (unknown.isEmpty())
        return parser.errorText().remove(QRegularExpression(QStringLiteral("\\.$")));
    // Qt reports unknown names without dashes, so the typed form is rebuilt by the same one-letter
    // rule as typedNames. For example "prot" becomes "--prot", one swap from "--port", which is
    // then suggested. Only the first unknown option is named.
    const QString typed = (unknown.constFirst().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown.constFirst();
    return QStringLiteral("no option %1").arg(typed) + didYouMean(typed, names);
}

QString optionsHelp(const QList<QCommandLineOption> &options)
{
    qsizetype width = 0;
    for (const QCommandLineOption &option : options)
        width = qMax(width, optionSyntax(option).size());
    // Two leading spaces, the widest syntax, and a two-space gap, so wrapped description lines
    // start under the description column.
    const qsizetype indent = 2 + width + 2;
    QString out;
    for (const QCommandLineOption &option : options)
        out += QStringLiteral("  %1  %2\n")
                   .arg(optionSyntax(option), -int(width))
                   .arg(wrapped(option.description(), kHelpWidth - indent, indent));
    return out;
}

QList<QCommandLineOption> verbosityOptions()
{
    return {kVerbose, kQuiet};
}

QCommandLineOption helpOption()
{
    return kHelp;
}

void printError(const QString &text)
{
    TerminalOutput(STDERR_FILENO).write((QStringLiteral("lmrk-cli: ") + text + QLatin1Char('\n')).toLocal8Bit());
}

void printOut(const QString &text)
{
    const int error = TerminalOutput(STDOUT_FILENO).write(text.toLocal8Bit());
    // TerminalOutput::write returns an errno value, 0 on success. EPIPE means the reader closed
    // the pipe, which runCommandLine turns into OutputClosed without a message.
    if (error == EPIPE)
        throw StandardOutputClosed();
    if (error != 0)
        throw StandardOutputFailed{QString::fromLocal8Bit(std::strerror(error))};
}

int standardOutputNotWritten(const StandardOutputFailed &failed)
{
    printError(QStringLiteral("Cannot write standard output: %1").arg(failed.reason));
    return OutputNotWritten;
}

CommandParser::CommandParser(QString command, QString usage, QString description, const QList<QCommandLineOption> &options)
    : m_command(std::move(command)), m_usage(std::move(usage)), m_description(std::move(description)), m_options(options)
{
    // Verbosity and help come after the command's own options, so help lists them last.
    // --list-options goes only into m_parser, which keeps it out of help, completion and name
    // suggestions.
    m_options << verbosityOptions() << kHelp;
    m_parser.addOptions(m_options);
    m_parser.addOption(listOptionsOption());
}

bool CommandParser::parse(const QStringList &arguments, qsizetype words)
{
    // QCommandLineParser treats the first word as the program name, so one is put in front of the
    // command's words.
    if (!m_parser.parse(QStringList{QStringLiteral("lmrk-cli")} + arguments)) {
        refuse(parseError(m_parser, typedNames(m_options)));
        return false;
    }
    // Help and --list-options are checked before the other checks, so they work even on a line
    // that would otherwise be refused.
    if (m_parser.isSet(kHelp)) {
        printOut(helpText());
        m_exitCode = Done;
        return false;
    }
    if (m_parser.isSet(listOptionsOption())) {
        printOut(completionList(m_options, m_usage));
        m_exitCode = Done;
        return false;
    }
    for (const QCommandLineOption &option : std::as_const(m_options)) {
        // Only options that take a value are checked. An option is exempt when allowRepeats
        // recorded its first name. The message names the option by its last name.
        if (!option.valueName().isEmpty() && !m_repeatable.contains(option.names().constFirst())
            && m_parser.values(option).size() > 1) {
            refuse(QStringLiteral("--%1 is given %2 times; give it once").arg(option.names().constLast()).arg(m_parser.values(option).size()));
            return false;
        }
    }
    // isSet cannot count, so repeats are counted from optionNames. Qt's default compacted short
    // options turn "-vv" into "v" twice.
    const qsizetype verbose = m_parser.optionNames().count(QStringLiteral("v")) + m_parser.optionNames().count(QStringLiteral("verbose"));
    if (verbose > 0 && m_parser.isSet(kQuiet)) {
        refuse(QStringLiteral("--quiet and --verbose ask for opposite things; give one"));
        return false;
    }
    // Capped at 2, so -vvv acts as -vv.
    m_verbosity = m_parser.isSet(kQuiet) ? -1 : int(std::min<qsizetype>(verbose, 2));
    if (m_verbosity >= 2)
        QLoggingCategory::setFilterRules(QStringLiteral("lmrk.*=true"));
    // At most `words` non-option words are allowed; the first one beyond them is named.
    if (m_parser.positionalArguments().size() > words) {
        refuse(QStringLiteral("unexpected '%1'").arg(m_parser.positionalArguments().at(words)));
        return false;
    }
    return true;
}

bool CommandParser::offers(const QCommandLineOption &option) const
{
    // Matches on the full list of names, so a copy of the same option counts as offered.
    return std::any_of(m_options.cbegin(), m_options.cend(), [&](const QCommandLineOption &own) { return own.names() == option.names(); });
}

void CommandParser::refuse(const QString &what)
{
    // The command name fills both %1 places, e.g. "archive check: ... (see 'lmrk-cli help archive
    // check')".
    printError(QStringLiteral("%1: %2 (see 'lmrk-cli help %1')").arg(m_command, what));
    m_exitCode = WrongUsage;
}

QString CommandParser::helpText() const
{
    return QStringLiteral("Usage: lmrk-cli %1 %2\n%3\n\nOptions:\n").arg(m_command, m_usage, wrappedHelp(m_description))
        + optionsHelp(m_options);
}

} // namespace lmrk::cli
