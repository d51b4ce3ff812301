#pragma once

#include <QCommandLineOption>
#include <QStringList>
#include <optional>

namespace lmrk::exchanges {
struct OutcomeReason;
}
namespace lmrk::link {
class HandheldLink;
struct PortSetting;
}

namespace lmrk::cli {

class CommandParser;

// The commands of lmrk-cli. Each takes the words after its name and returns the exit
// code (ExitCode.h); each prints its own help and usage errors.
int download(const QStringList &arguments);
int watch(const QStringList &arguments);
int syncClock(const QStringList &arguments);
int listPorts(const QStringList &arguments);
int archiveList(const QStringList &arguments);
int archiveShow(const QStringList &arguments);
int archiveExport(const QStringList &arguments);
int archiveStats(const QStringList &arguments);
int archiveHistory(const QStringList &arguments);
int archiveReport(const QStringList &arguments);

// Whether the command line asks for a command that draws pages (archive report), which
// needs a QGuiApplication.
bool drawsPages(const QStringList &arguments);
int archiveSync(const QStringList &arguments);
int archiveCheck(const QStringList &arguments);
int archiveDelete(const QStringList &arguments);
int archiveRestore(const QStringList &arguments);
int archivePurge(const QStringList &arguments);
int archiveGrant(const QStringList &arguments);
int archiveAudit(const QStringList &arguments);
int archiveSign(const QStringList &arguments);
int archiveLimits(const QStringList &arguments);
int completeWords(const QStringList &arguments); // the shell completion's helper

// --port N|PATH, which download, watch, sync-clock and ports share.
QCommandLineOption portOption();

// The port of this run, for a parsed command: --port's value, or the user's setting
// when it is not given. nullopt after a usage error (a value that names no port).
std::optional<link::PortSetting> portInUse(CommandParser &parser, const QCommandLineOption &option);

// The port one value of --port names (a COM number or a device path); nullopt after a
// usage error (a value that names no port).
std::optional<link::PortSetting> portGiven(CommandParser &parser, const QString &value);

// Parses the command's words; then the port of this run: --port's value, or the user's
// setting when it is not given. nullopt when the command is over already (help, or a
// usage error such as a value that names no port); parser.exitCode() says how. Unless
// quiet, says on standard error which port it took and how it read --port.
std::optional<link::PortSetting> parseWithPort(CommandParser &parser, const QStringList &arguments,
                                               const QCommandLineOption &option);

// The closing message of a run whose port did not open: what `link`'s last open met,
// in `ended`'s words, and what to do about it.
QString portNotOpened(const link::PortSetting &port, const link::HandheldLink &link, const exchanges::OutcomeReason &ended);

} // namespace lmrk::cli
