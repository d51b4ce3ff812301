#include "ArchiveWork.h"
#include "CommandParser.h"
#include "CommandTable.h"
#include "Commands.h"
#include "ExitCode.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"
#include "ports/PortSource.h"
#include "text/Failure.h"

#include <functional>

namespace lmrk::cli {

namespace {

// Prints the words `words` reads from the archive of the user's settings, on the archive
// worker; says why when the archive cannot be read.
int fromArchive(const QString &stopped, const std::function<QString(const archive::Archive &)> &words)
{
    StopSignals stop;
    const std::optional<std::optional<QString>> listed = awaitArchive<std::optional<QString>>(
        stop, stopped, [&words](const archive::sql::StopCheck &check) -> std::optional<QString> {
            try {
                return words(archive::Archive(archive::ArchiveSettings::fromUserSettings(), check));
            } catch (const text::Failure &failure) {
                printError(QStringLiteral("the archive cannot be read: ") + failure.message());
                return std::nullopt;
            }
        });
    if (!listed)
        return stop.exitCode();
    if (!*listed)
        return ArchiveNotRead;
    printOut(**listed);
    return Done;
}

} // namespace

// What the shell completion scripts ask, one word a line:
//   __complete commands [WORDS]  the commands, or those of the group WORDS names
//   __complete options           the options before a command, as --list-options gives them
//   __complete ports             the devices of the serial ports that exist, and their by-id paths
//   __complete downloads         the archive's download IDs in number order, each with a tab,
//                                its instrument's serial number and its start
//   __complete serials           the serial numbers of the instruments in the archive
int completeWords(const QStringList &arguments)
{
    const QString kind = arguments.value(0);
    if (kind == QLatin1String("commands")) {
        const QStringList names = commandNames(arguments.mid(1));
        printOut(names.isEmpty() ? QString() : names.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        return Done;
    }
    if (kind == QLatin1String("options")) {
        printOut(completionList(topLevelOptions(), {}));
        return Done;
    }
    if (kind == QLatin1String("ports")) {
        QString out;
        for (const ports::PortInfo &port : ports::SystemPorts().available()) {
            out += port.systemLocation + QLatin1Char('\n');
            if (!port.byIdPath.isEmpty())
                out += port.byIdPath + QLatin1Char('\n');
        }
        printOut(out);
        return Done;
    }
    if (kind == QLatin1String("downloads")) {
        return fromArchive(QStringLiteral("no download IDs were completed"), [](const archive::Archive &archive) {
            QString out;
            for (const archive::DownloadSummary &download : archive.downloads())
                out += QStringLiteral("%1\t%2, %3\n")
                           .arg(download.id)
                           .arg(printable(download.record.serial),
                                download.record.startedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
            return out;
        });
    }
    if (kind == QLatin1String("serials")) {
        return fromArchive(QStringLiteral("no serial numbers were completed"), [](const archive::Archive &archive) {
            QString out;
            for (const QString &serial : archive.serials())
                out += printable(serial) + QLatin1Char('\n');
            return out;
        });
    }
    printError(QStringLiteral("__complete: commands, options, ports, downloads or serials?"));
    return WrongUsage;
}

} // namespace lmrk::cli
