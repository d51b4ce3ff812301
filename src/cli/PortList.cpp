/*
 * Implements `ports`, which lists the serial ports the system reports and marks the one in use.
 * The port in use is either the --port value or the setting. isPortInUse matches a port against
 * that device by exact path or by resolved link target. portsTable and portsJson both call it to
 * build the table or JSON output. When ports exist but none of them matches, a hint is written to
 * standard error.
 */
#include "PortList.h"

#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "TerminalOutput.h"
#include "link/PortSetting.h"
#include "ports/PortSource.h"

#include <QFileInfo>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <unistd.h>

namespace lmrk::cli {

namespace {
// An empty value becomes "-" so that table columns never hold blank cells.
QString cell(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : printable(text);
}

// An empty value becomes JSON null rather than an empty string.
QJsonValue jsonText(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}
} // namespace

bool isPortInUse(const ports::PortInfo &port, const QString &device)
{
    // An empty device never matches, so no port is marked when none is in use.
    if (device.isEmpty())
        return false;
    if (device == port.systemLocation || device == port.byIdPath)
        return true;
    // Links are resolved on both sides. For example, a by-id link resolving to /dev/ttyUSB0
    // matches the port whose system location is /dev/ttyUSB0. canonicalFilePath gives an empty
    // string for a missing file, and the emptiness check stops two missing paths from matching
    // each other.
    const QString target = QFileInfo(device).canonicalFilePath();
    return !target.isEmpty() && target == QFileInfo(port.systemLocation).canonicalFilePath();
}

QString portsTable(const QList<ports::PortInfo> &ports, const QString &inUse)
{
    QList<QStringList> rows{{QStringLiteral("IN USE"), QStringLiteral("DEVICE"), QStringLiteral("DESCRIPTION"), QStringLiteral("MAKER"),
                             QStringLiteral("USB ID"), QStringLiteral("BY-ID PATH")}};
    for (const ports::PortInfo &port : ports)
        rows << QStringList{isPortInUse(port, inUse) ? QStringLiteral("yes") : QString(), cell(port.systemLocation), cell(port.description), cell(port.manufacturer),
                            cell(ports::usbIds(port)), cell(port.byIdPath)};
    return alignedTable(rows);
}

QByteArray portsJson(const QList<ports::PortInfo> &ports, const QString &inUse)
{
    QJsonArray array;
    for (const ports::PortInfo &port : ports)
        array << QJsonObject{{QStringLiteral("device"), jsonText(port.systemLocation)},
                             {QStringLiteral("name"), jsonText(port.portName)},
                             {QStringLiteral("description"), jsonText(port.description)},
                             {QStringLiteral("manufacturer"), jsonText(port.manufacturer)},
                             {QStringLiteral("vendorId"), jsonText(port.vendorId)},
                             {QStringLiteral("productId"), jsonText(port.productId)},
                             {QStringLiteral("serialNumber"), jsonText(port.serialNumber)},
                             {QStringLiteral("byIdPath"), jsonText(port.byIdPath)},
                             {QStringLiteral("inUse"), isPortInUse(port, inUse)}};
    // Indented JSON output is meant to be read by people as well as parsed by scripts.
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

int listPorts(const QStringList &arguments)
{
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print a JSON array for scripts."));
    const QCommandLineOption port = portOption();
    CommandParser parser(QStringLiteral("ports"), QStringLiteral("[options]"),
                         QStringLiteral("Lists the serial ports that exist, with their description, maker, USB IDs and "
                                        "the stable /dev/serial/by-id path to give to --port or the settings, and marks "
                                        "the one in use: the port of LMRK's settings, or the one --port names."),
                         {port, json});
    if (!parser.parse(arguments))
        return parser.exitCode();
    // portInUse gives nothing only after the parser has refused the --port value, so the parser
    // supplies the exit code.
    const std::optional<link::PortSetting> inUse = portInUse(parser, port);
    if (!inUse)
        return parser.exitCode();
    const QList<ports::PortInfo> found = ports::SystemPorts().available();
    // With --json, an empty list is printed as an empty array and the command returns Done without
    // a hint.
    if (parser.isSet(json)) {
        printOut(QString::fromUtf8(portsJson(found, inUse->device)));
        return Done;
    }
    // Finding no ports is reported on standard error but still returns Done.
    if (found.isEmpty())
        printError(QStringLiteral("no serial ports were found; check the cable"));
    else
        printOut(portsTable(found, inUse->device));
    // The hint is skipped when verbosity is below 0, and also when there are no ports, since the
    // error above already covered that case.
    if (parser.verbosity() >= 0 && !found.isEmpty()
        && std::none_of(found.begin(), found.end(), [&](const ports::PortInfo &p) { return isPortInUse(p, inUse->device); }))
        TerminalOutput(STDERR_FILENO).write(TerminalOutput::lineBytes(
            QStringLiteral("The port in use, %1, is not among them; give --port, or choose one in LMRK.").arg(inUse->label())));
    return Done;
}

} // namespace lmrk::cli
