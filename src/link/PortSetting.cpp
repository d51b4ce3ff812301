/*
 * Turns the stored COM setting, or a port named for one run, into a PortSetting: the COM number,
 * the device opened for it, and the line times. Answers to the port prompt are checked against 1
 * to kHighestPort, and the chosen port or device is written back to the settings.
 */
#include "PortSetting.h"

#include "text/Failure.h"
#include "text/TextRules.h"

namespace lmrk::link {

namespace {
bool usable(qint16 port)
{
    return port >= 1 && port <= kHighestPort;
}

// Stored text that does not parse, or parses outside 1 to 255, falls back to port 1. For example,
// "0", "300" and "abc" all give 1.
qint16 numberFromText(const QString &stored)
{
    try {
        const qint16 port = text::textToInt16(stored);
        return usable(port) ? port : kDefaultPort;
    } catch (const text::Failure &) {
        return kDefaultPort;
    }
}

} // namespace

QString PortSetting::label() const
{
    // On Windows the device is "COMn", so the label stays "COM3". Elsewhere it reads "COM3
    // (/dev/ttyS2)".
    const QString com = QStringLiteral("COM%1").arg(number);
    if (givenAsDevice)
        return device;
    return device == com ? com : QStringLiteral("%1 (%2)").arg(com, device);
}

PortSetting loadPortSetting(const settings::UserSettings &settings)
{
    PortSetting port;
    port.storedText = settings.comPort(QString::number(kDefaultPort));
    port.number = numberFromText(port.storedText);
    port.device = deviceName(port.number, settings);
    port.settingsFile = settings.fileName();
    port.times = loadLineTimes(settings);
    return port;
}

PortSetting portSettingFor(const QString &portOrDevice, const settings::UserSettings &settings)
{
    if (portOrDevice.isEmpty())
        throw text::Failure(QStringLiteral("No port given: name a COM port number or a serial device"));
    PortSetting port = loadPortSetting(settings);
    // Only text that converts whole to an int counts as a number. "COM3" or "/dev/ttyUSB0" is
    // taken as a device and keeps the stored COM number.
    bool isNumber = false;
    portOrDevice.toInt(&isNumber);
    if (!isNumber) {
        port.device = portOrDevice;
        port.givenAsDevice = true;
        return port;
    }
    // portFromAnswer throws a Failure for a number outside 1 to 255; the device is then derived
    // again from the new number.
    port.number = portFromAnswer(portOrDevice).value_or(port.number);
    port.device = deviceName(port.number, settings);
    return port;
}

std::optional<qint16> portFromAnswer(const QString &answer)
{
    if (answer.isEmpty())
        return std::nullopt;
    qint16 port = 0;
    try {
        port = text::toInt16(text::leadingNumber(answer));
    } catch (const text::Failure &) {
        // Text with no readable leading number becomes 0, which the range check below rejects. The
        // quoted answer is cut to 40 characters.
        port = 0;
    }
    if (!usable(port))
        throw text::Failure(QStringLiteral("\"%1\" is not a COM port number. Enter a number from 1 to %2.")
                          .arg(answer.left(40))
                          .arg(kHighestPort));
    return port;
}

void storePortNumber(settings::UserSettings &settings, qint16 port)
{
    settings.setComPort(text::decimal(port));
    // sync() writes the setting out at once instead of waiting for later.
    settings.sync();
}

QString deviceName(qint16 port, const settings::UserSettings &settings)
{
#ifdef Q_OS_WIN
    Q_UNUSED(settings);
    return QStringLiteral("COM%1").arg(port);
#else
    const QString mapped = settings.portDevice(port);
    // Without a stored mapping, COM n is /dev/ttyS(n-1), so COM1 is /dev/ttyS0.
    return mapped.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(port - 1) : mapped;
#endif
}

void storeChoice(settings::UserSettings &settings, qint16 com, const ports::PortInfo &chosen)
{
#ifdef Q_OS_WIN
    Q_UNUSED(com);
    // A chosen port without a COM number from 1 to 255 stores nothing on Windows.
    const std::optional<qint16> own = ports::comNumber(chosen);
    if (own && usable(*own))
        storePortNumber(settings, *own);
#else
    settings.setPortDevice(com, ports::preferredDevice(chosen));
    settings.sync();
#endif
}

} // namespace lmrk::link
