#pragma once

#include "archive/ArchiveQueries.h"

#include <QCommandLineOption>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace lmrk::archive {
class Archive;
}

namespace lmrk::cli {

class CommandParser;

// What the archive commands share: their common options, the download ID they take, how
// they show a download, and how they say that one cannot be shown.

// --json: JSON for scripts instead of the table.
QCommandLineOption jsonOption();

// --local: this PC's own archive rather than the team's.
QCommandLineOption localOption();

// The archive a parsed command reads: this PC's own with --local, else the settings'.
archive::Source sourceOf(const CommandParser &parser);

// The download ID, the one word the command takes; nullopt after a usage error.
std::optional<qint64> downloadId(CommandParser &parser);

// Says that the archive is switched off; ArchiveNotRead.
int archiveSwitchedOff();

// Says that the archive could not be opened or read, and why; ArchiveNotRead.
int archiveNotRead(const QString &failure);

// Says that the archive has no download `id`; ArchiveNotRead.
int noSuchDownload(qint64 id);

// Says who deleted download `d` and when, and how to bring it back; ArchiveNotRead.
int deletedDownload(const archive::DownloadSummary &d);

// The download's listing as the terminal names it: "Datalog" or "Debug".
QString listingName(const exchanges::DownloadRecord &record);

// A time in JSON: UTC, ISO 8601; null for none.
QJsonValue jsonTime(const QDateTime &utc);

// One download as `archive list --json` gives it; `archive show --json` adds to it.
QJsonObject summaryJson(const archive::DownloadSummary &d);

// Whether a download of this PC's own archive has reached the team archive, for JSON:
// "teamId" (null while it has not) and "state" ("stored" once there, "waiting" before).
void addTeamState(QJsonObject &object, std::optional<qint64> teamId);

// `document` on standard output, indented.
void printJson(const QJsonDocument &document);

// Marks download `id` deleted or takes the mark back with `change`, and says `done`;
// when `change` found nothing to do, `unchanged` says why. A Failure `change` raises is a
// refusal (the archive was read), said as it is.
int markDownload(qint64 id, const std::function<bool(archive::Archive &, qint64)> &change,
                 const std::function<int(archive::Archive &, qint64)> &unchanged, const QString &done);

// The --reason option of the commands that change what the archive shows.
QCommandLineOption reasonOption(const QString &what);

// The reason given with --reason, else asked on the terminal. nullopt when none came:
// without a terminal a usage error (exit 1), on one an empty answer (exit 5) or a stop;
// `exitCode` then says how the command ends.
std::optional<QString> reasonFor(CommandParser &parser, const QCommandLineOption &option, const QString &unchanged, int &exitCode);

} // namespace lmrk::cli
