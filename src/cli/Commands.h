#pragma once

#include <QCommandLineOption>
#include <QStringList>

namespace lmrk::link {
struct PortSetting;
}

namespace lmrk::cli {

class CommandParser;

// The commands of lmrk-cli. Each takes the words after its name and returns the exit
// code (ExitCode.h); each prints its own help and usage errors.
int download(const QStringList &arguments);
int syncClock(const QStringList &arguments);

// --port N|DEVICE, which download and sync-clock share.
QCommandLineOption portOption();

// The port of this run: --port's value, or the user's setting when it is not given.
// Raises a Failure when the value names no port.
link::PortSetting chosenPort(const CommandParser &parser, const QCommandLineOption &option);

} // namespace lmrk::cli
