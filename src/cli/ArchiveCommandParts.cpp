/*
 * Gathers what the archive commands share: the --json and --local options, the download ID read
 * from the first positional word, the error lines that end a command with ArchiveNotRead, the JSON
 * form of one download and of its place in the team archive, and the --reason text that the
 * commands changing a mark need. markDownload hands its change to withArchive. A failure to open
 * the archive and a refused change therefore both end in ArchiveNotRead, while a change that found
 * nothing to do lets the caller's own message decide.
 */
#include "ArchiveCommandParts.h"

#include "ArchiveWork.h"
#include "CommandParser.h"
#include "ExitCode.h"
#include "StopSignals.h"
#include "TerminalOutput.h"
#include "TerminalQuestion.h"
#include "archive/Archive.h"
#include "text/Failure.h"

#include <unistd.h>

namespace lmrk::cli {

using archive::DownloadSummary;
using exchanges::DownloadRecord;

QCommandLineOption jsonOption()
{
    return QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print JSON for scripts instead of the table."));
}

QCommandLineOption localOption()
{
    return QCommandLineOption(QStringLiteral("local"),
                              QStringLiteral("Read this PC's own archive, which keeps every download made here (with a team "
                                             "archive, also those not yet forwarded to it); IDs are its own."));
}

archive::Source sourceOf(const CommandParser &parser)
{
    return parser.isSet(localOption()) ? archive::Source::Local : archive::Source::Settings;
}

// Only the first positional word is read. A missing word gives an empty string, which toLongLong
// turns into 0 with isNumber false, so one test covers every case. For example, '12' gives 12,
// while '12x', '0' and '-3' are refused with the word quoted.
std::optional<qint64> downloadId(CommandParser &parser)
{
    const QStringList words = parser.positionalArguments();
    bool isNumber = false;
    const qint64 id = words.value(0).toLongLong(&isNumber);
    if (words.isEmpty() || !isNumber || id <= 0) {
        parser.refuse(words.isEmpty() ? QStringLiteral("which download? Give its ID, as 'lmrk-cli archive list' shows it")
                                      : QStringLiteral("'%1' is not a download ID").arg(words.constFirst()));
        return std::nullopt;
    }
    return id;
}

// Each of the four error functions prints one line to standard error and returns ArchiveNotRead,
// so a caller can return its result directly as the command's exit code.
int archiveSwitchedOff()
{
    printError(QStringLiteral("archive: the archive is switched off (Enabled=false in the group Archive of the settings)"));
    return ArchiveNotRead;
}

int archiveNotRead(const QString &failure)
{
    printError(QStringLiteral("the archive cannot be read: %1; check the archive settings in LMRK, or its server").arg(failure));
    return ArchiveNotRead;
}

int noSuchDownload(qint64 id)
{
    printError(QStringLiteral("the archive has no download %1; 'lmrk-cli archive list' shows the IDs it has").arg(id));
    return ArchiveNotRead;
}

int deletedDownload(const DownloadSummary &d)
{
    printError(printable(QStringLiteral("download %1 was deleted by %2 on %3; 'lmrk-cli archive restore %1' brings it back")
                             .arg(QString::number(d.id), d.deletedBy, localTime(d.deletedUtc))));
    return ArchiveNotRead;
}

QString listingName(const DownloadRecord &record)
{
    return record.kind == DownloadRecord::Kind::Debug ? QStringLiteral("Debug") : QStringLiteral("Datalog");
}

QJsonValue jsonTime(const QDateTime &utc)
{
    return utc.isValid() ? QJsonValue(utc.toUTC().toString(Qt::ISODate)) : QJsonValue();
}

QJsonObject summaryJson(const DownloadSummary &d)
{
    const DownloadRecord &r = d.record;
    return {{QStringLiteral("id"), d.id},
            {QStringLiteral("started"), jsonTime(r.startedUtc)},
            {QStringLiteral("ended"), jsonTime(r.endedUtc)},
            {QStringLiteral("serial"), r.serial},
            {QStringLiteral("port"), r.port},
            {QStringLiteral("listing"), listingName(r).toLower()},
            {QStringLiteral("files"), d.files},
            {QStringLiteral("newFiles"), d.newFiles},
            {QStringLiteral("entries"), d.entries},
            {QStringLiteral("complete"), r.ended.outcome == exchanges::Outcome::Complete},
            {QStringLiteral("outcome"), exchanges::outcomeKey(r.ended.outcome)},
            {QStringLiteral("outcomeText"), archive::listedOutcome(d)}};
}

// The three cases of teamId: nullopt gives teamId null and state stored; 0 gives null and waiting;
// any other ID, e.g. 42, gives 42 and stored. Any state the object already held is replaced.
void addTeamState(QJsonObject &object, std::optional<qint64> teamId)
{
    object.insert(QStringLiteral("local"), true);
    object.insert(QStringLiteral("teamId"), teamId && *teamId != 0 ? QJsonValue(*teamId) : QJsonValue());
    object.insert(QStringLiteral("state"), !teamId || *teamId != 0 ? QStringLiteral("stored") : QStringLiteral("waiting"));
}

void printJson(const QJsonDocument &document)
{
    printOut(QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
}

// A Failure from change is printed here and ends in ArchiveNotRead before withArchive's own
// handler sees it. false from change returns whatever unchanged returns. Only a true result prints
// done and ends in Done.
int markDownload(qint64 id, const std::function<bool(archive::Archive &, qint64)> &change,
                 const std::function<int(archive::Archive &, qint64)> &unchanged, const QString &done)
{
    return withArchive([&](archive::Archive &archive) {
        try {
            if (!change(archive, id))
                return unchanged(archive, id);
        } catch (const text::Failure &failure) {
            printError(printable(failure.message()));
            return int(ArchiveNotRead);
        }
        printOut(done);
        return int(Done);
    });
}

QCommandLineOption reasonOption(const QString &what)
{
    return QCommandLineOption(QStringLiteral("reason"), QStringLiteral("Why %1; kept in the audit trail (asked on a terminal when "
                                                                       "not given).").arg(what),
                              QStringLiteral("TEXT"));
}

// Tries --reason first, trimmed, so a reason of only spaces counts as none; then, only on a
// terminal, a question. Each nullopt path sets exitCode: the parser's code after its refusal, the
// stop's code after a stop, WrongUsage for an empty answer.
std::optional<QString> reasonFor(CommandParser &parser, const QCommandLineOption &option, const QString &unchanged, int &exitCode)
{
    const QString given = parser.value(option).trimmed();
    if (!given.isEmpty())
        return given;
    if (::isatty(STDIN_FILENO) != 1) {
        parser.refuse(QStringLiteral("why? Give --reason TEXT; it is kept in the audit trail"));
        exitCode = parser.exitCode();
        return std::nullopt;
    }
    StopSignals stop;
    const std::optional<QString> answer = askOnTerminal(QStringLiteral("Reason (kept in the audit trail): "), stop, unchanged);
    if (!answer) {
        exitCode = stop.exitCode();
        return std::nullopt;
    }
    // As without a terminal: a reason is part of the command.
    if (answer->isEmpty()) {
        printError(QStringLiteral("no reason given; %1").arg(unchanged));
        exitCode = WrongUsage;
        return std::nullopt;
    }
    return *answer;
}

} // namespace lmrk::cli
