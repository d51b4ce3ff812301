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

link::PortSetting chosenPort(const CommandParser &parser, const QCommandLineOption &option)
{
    const QSettings settings(link::kOrganisation, link::kApplication);
    if (!parser.isSet(option))
        return link::loadPortSetting(settings);
    const QString value = parser.value(option);
    if (value.trimmed().isEmpty())
        throw text::Failure(QStringLiteral("--port needs a COM port number or a device"));
    return link::portSettingFor(value, settings);
}

} // namespace lmrk::cli
