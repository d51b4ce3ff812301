#include "PortList.h"

#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "TerminalOutput.h"
#include "ports/PortSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace lmrk::cli {

namespace {
QString cell(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : printable(text);
}

QJsonValue jsonText(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}
} // namespace

QString portsTable(const QList<ports::PortInfo> &ports)
{
    QList<QStringList> rows{{QStringLiteral("DEVICE"), QStringLiteral("DESCRIPTION"), QStringLiteral("MAKER"),
                             QStringLiteral("USB ID"), QStringLiteral("BY-ID PATH")}};
    for (const ports::PortInfo &port : ports)
        rows << QStringList{cell(port.systemLocation), cell(port.description), cell(port.manufacturer),
                            cell(ports::usbIds(port)), cell(port.byIdPath)};
    return alignedTable(rows);
}

QByteArray portsJson(const QList<ports::PortInfo> &ports)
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
                             {QStringLiteral("byIdPath"), jsonText(port.byIdPath)}};
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

int listPorts(const QStringList &arguments)
{
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print a JSON array for scripts."));
    CommandParser parser(QStringLiteral("ports"), QStringLiteral("[options]"),
                         QStringLiteral("Lists the serial ports that exist, with their description, maker, USB IDs and "
                                        "the stable /dev/serial/by-id path to give to --port or the settings."),
                         {json});
    if (!parser.parse(arguments))
        return parser.exitCode();
    const QList<ports::PortInfo> found = ports::SystemPorts().available();
    if (parser.isSet(json)) {
        TerminalOutput(STDOUT_FILENO).write(portsJson(found));
        return Done;
    }
    if (found.isEmpty())
        printError(QStringLiteral("no serial ports were found; check the cable"));
    else
        printOut(portsTable(found));
    return Done;
}

} // namespace lmrk::cli
