#include "CommandParser.h"
#include "Commands.h"
#include "link/PortSetting.h"
#include "text/Failure.h"

#include <QSettings>

namespace lmrk::cli {

QCommandLineOption portOption()
{
    return QCommandLineOption({QStringLiteral("p"), QStringLiteral("port")},
                              QStringLiteral("The COM port number, or the device, for this run only (default: the port "
                                             "set in LMRK's settings)."),
                              QStringLiteral("N|DEVICE"));
}

std::optional<link::PortSetting> parseWithPort(CommandParser &parser, const QStringList &arguments,
                                               const QCommandLineOption &option)
{
    if (!parser.parse(arguments))
        return std::nullopt;
    const QSettings settings(link::kOrganisation, link::kApplication);
    if (!parser.isSet(option))
        return link::loadPortSetting(settings);
    const QString value = parser.value(option);
    if (value.trimmed().isEmpty()) {
        parser.refuse(QStringLiteral("--port needs a COM port number or a device"));
        return std::nullopt;
    }
    try {
        return link::portSettingFor(value, settings);
    } catch (const text::Failure &failure) {
        parser.refuse(failure.message());
        return std::nullopt;
    }
}

QString portNotOpened(const link::PortSetting &port)
{
    return QStringLiteral("cannot open %1; 'lmrk-cli ports' lists the serial ports that exist").arg(port.label());
}

} // namespace lmrk::cli
