#include "ArchiveWork.h"
#include "CommandParser.h"
#include "CommandTable.h"
#include "Commands.h"
#include "ExitCode.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"
#include "ports/PortSource.h"
#include "text/Failure.h"

namespace lmrk::cli {

// What the shell completion scripts ask, one word a line:
//   __complete commands [WORDS]  the commands, or those of the group WORDS names
//   __complete options           the options before a command, as --list-options gives them
//   __complete ports             the devices of the serial ports that exist, and their by-id paths
//   __complete downloads         the archive's download IDs, each with a tab and its title
//   __complete serials           the instruments the archive has downloads of
int completeWords(const QStringList &arguments)
{
    if (arguments.value(0) == QLatin1String("serials")) {
        QStringList serials;
        const int status = withArchive([&](archive::Archive &archive) {
            serials = archive.serials();
            return int(Done);
        });
        for (const QString &serial : std::as_const(serials))
            printOut(printable(serial) + QLatin1Char('\n'));
        return status;
    }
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
        StopSignals stop;
        const std::optional<std::optional<QString>> listed = awaitArchive<std::optional<QString>>(
            stop, QStringLiteral("no download IDs were completed"),
            [](const archive::sql::StopCheck &stopped) -> std::optional<QString> {
                try {
                    QString out;
                    for (const archive::DownloadSummary &download :
                         archive::Archive(archive::ArchiveSettings::fromUserSettings(), stopped).downloads())
                        out += QStringLiteral("%1\t%2\n").arg(download.id).arg(printable(archive::downloadTitle(download)));
                    return out;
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
    printError(QStringLiteral("__complete: commands, options, ports, downloads or serials?"));
    return WrongUsage;
}

} // namespace lmrk::cli
