/*
 * Implements `archive sign`. It parses a download id and a meaning, then asks the archive settings
 * whether that download can be signed at all. It gets the role's password from standard input or
 * the terminal, then runs archive::sign inside awaitArchive so a stop signal can end the wait. The
 * result of that wait is read three ways: nullopt means a stop (the stop's exit code), a non-empty
 * string is a refusal's message (ArchiveNotRead), and an empty string means the signature was kept
 * and is printed. The password question and the signing wait each make their own StopSignals, one
 * after the other.
 */
#include "ArchiveCommandParts.h"
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "StopSignals.h"
#include "TerminalOutput.h"
#include "TerminalQuestion.h"
#include "archive/Signatures.h"
#include "exchanges/Provenance.h"
#include "text/Failure.h"

#include <unistd.h>

namespace lmrk::cli {

namespace {

// The same text is handed to both the password question and the signing wait, for when either ends
// with nothing signed.
const QString kNothingSigned = QStringLiteral("nothing was signed");

// The signer's password: the first line of standard input with --password-stdin, else
// asked on the terminal without echo. nullopt when none came: without a terminal a usage
// error (exit 1), or a stop signal.
std::optional<QString> passwordOf(CommandParser &parser, bool fromStandardInput, const QString &role, int &exitCode)
{
    // Refused only when the password would be asked on the terminal and standard input is not one.
    // With --password-stdin a pipe or a file is accepted.
    if (!fromStandardInput && ::isatty(STDIN_FILENO) != 1) {
        parser.refuse(QStringLiteral("the password is asked on a terminal; give --password-stdin to read it from standard input"));
        // The caller's exit code is set from the parser, so archiveSign can return it as it
        // stands.
        exitCode = parser.exitCode();
        return std::nullopt;
    }
    StopSignals stop;
    // When reading from standard input, the question is empty, so nothing is prompted.
    const QString question = fromStandardInput ? QString() : QStringLiteral("Password of the archive role %1: ").arg(role);
    std::optional<QString> password = askOnTerminal(question, stop, kNothingSigned, Answer::Secret);
    // No password came, so the exit code is the stop's, 128 plus the signal number (130 for
    // SIGINT).
    if (!password)
        exitCode = stop.exitCode();
    return password;
}

} // namespace

int archiveSign(const QStringList &arguments)
{
    const QCommandLineOption meaning(QStringLiteral("meaning"), QStringLiteral("What the signature says of the download."),
                                     QStringLiteral("reviewed|approved|rejected"));
    const QCommandLineOption reason(QStringLiteral("reason"), QStringLiteral("Why; kept with the signature."), QStringLiteral("TEXT"));
    const QCommandLineOption passwordStdin(QStringLiteral("password-stdin"),
                                           QStringLiteral("Read the password from the first line of standard input instead of "
                                                          "asking for it on the terminal."));
    CommandParser parser(QStringLiteral("archive sign"), QStringLiteral("ID --meaning reviewed|approved|rejected [options]"),
                         QStringLiteral("Signs one download of the team archive as the archive role of the settings, with "
                                        "the person's full name (given to the role by 'lmrk-cli archive grant ROLE --name'), "
                                        "the server's time, this PC's time zone, the meaning, the reason and the download's "
                                        "digest, as an event of the audit trail: it is never changed or taken away, and a "
                                        "second signature adds to the first. Asks for the role's password again and proves "
                                        "it on a connection of its own; refused when the server did not ask for it. A "
                                        "signature no longer holds once the download differs from what was signed ('lmrk-cli "
                                        "archive check' names it). An SQLite archive holds no signatures."),
                         {meaning, reason, passwordStdin});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> downloadGiven = downloadId(parser);
    if (!downloadGiven)
        return parser.exitCode();
    const qint64 id = *downloadGiven;
    // meaningFrom gives nullopt both when --meaning is missing and when its value is not one of
    // the three; the isSet check below tells the two apart for the message.
    const std::optional<archive::Meaning> meant = archive::meaningFrom(parser.value(meaning));
    if (!meant) {
        parser.refuse(parser.isSet(meaning) ? QStringLiteral("--meaning: '%1' is not reviewed, approved or rejected").arg(parser.value(meaning))
                                            : QStringLiteral("what does the signature say? Give --meaning reviewed, approved or rejected"));
        return parser.exitCode();
    }
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    // A non-empty reason means this download cannot take a signature under these settings, for
    // example an SQLite archive. Nothing is asked or signed then.
    if (const QString why = archive::whyNoSignatures(settings, id); !why.isEmpty()) {
        printError(printable(why));
        return ArchiveNotRead;
    }
    // With no user in the settings, the role is the operating system's user name. The same role
    // names the question and is the one signed as.
    const QString role = settings.user.isEmpty() ? exchanges::operatingSystemUser() : settings.user;
    // Left as Done unless passwordOf fails and overwrites it.
    int exitCode = Done;
    const std::optional<QString> password = passwordOf(parser, parser.isSet(passwordStdin), role, exitCode);
    if (!password)
        return exitCode;

    // An unset --reason gives an empty value, so the reason is empty. Surrounding spaces are
    // trimmed before the reason is kept.
    const archive::SignatureRequest request{id, *meant, parser.value(reason).trimmed()};
    archive::Signature kept;
    StopSignals stop;
    // The lambda turns a text::Failure into its message and success into an empty string. Its
    // StopCheck is not used.
    const std::optional<QString> failure = awaitArchive<QString>(stop, kNothingSigned, [&](const archive::sql::StopCheck &) {
        try {
            // kept is only assigned on success, and it is only read below once the failure text is
            // empty.
            kept = archive::sign(settings, *password, request);
            return QString();
        } catch (const text::Failure &refused) {
            return refused.message();
        }
    });
    if (!failure)
        return stop.exitCode();
    if (!failure->isEmpty()) {
        printError(printable(*failure));
        return ArchiveNotRead;
    }
    // For example: "Download 42 is signed: approved by <name> (role <role>) on <local time>, <time
    // zone>". The time is the server's UTC stamp shown as local time.
    printOut(printable(QStringLiteral("Download %1 is signed: %2 by %3 (role %4) on %5, %6\n")
                           .arg(QString::number(id), kept.meaning, kept.name, kept.role, localTime(kept.utc), kept.timeZone)));
    return Done;
}

} // namespace lmrk::cli
