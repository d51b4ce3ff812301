#include "PortSetting.h"

#include "text/Failure.h"
#include "text/TextRules.h"

namespace portsetting {

namespace {
bool usable(qint16 port)
{
    return port >= 1 && port <= kHighestPort;
}
} // namespace

QString storedText(const QSettings &settings)
{
    return settings.value(kComKey, QString::number(kDefaultPort)).toString();
}

qint16 loadPortNumber(const QSettings &settings)
{
    try {
        const qint16 port = text::textToInt16(storedText(settings));
        return usable(port) ? port : kDefaultPort;
    } catch (const Failure &) {
        return kDefaultPort;
    }
}

std::optional<qint16> portFromAnswer(const QString &answer)
{
    if (answer.isEmpty())
        return std::nullopt;
    qint16 port = 0;
    try {
        port = text::toInt16(text::leadingNumber(answer));
    } catch (const Failure &) {
        port = 0;
    }
    if (!usable(port))
        throw Failure(QStringLiteral("\"%1\" is not a COM port number. Enter a number from 1 to %2.")
                          .arg(answer.left(40))
                          .arg(kHighestPort));
    return port;
}

void storePortNumber(QSettings &settings, qint16 port)
{
    settings.setValue(kComKey, text::decimal(port));
    settings.sync();
}

QString mappingKey(qint16 port)
{
    return QStringLiteral("Ports/COM%1").arg(port);
}

QString deviceName(qint16 port, const QSettings &settings)
{
#ifdef Q_OS_WIN
    Q_UNUSED(settings);
    return QStringLiteral("COM%1").arg(port);
#else
    const QString mapped = settings.value(mappingKey(port)).toString();
    return mapped.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(port - 1) : mapped;
#endif
}

qint16 storeChoice(QSettings &settings, qint16 com, const lmrk::ports::PortInfo &chosen)
{
#ifdef Q_OS_WIN
    const std::optional<qint16> own = lmrk::ports::comNumber(chosen);
    if (!own || !usable(*own))
        return com;
    storePortNumber(settings, *own);
    return *own;
#else
    settings.setValue(mappingKey(com), lmrk::ports::preferredDevice(chosen));
    settings.sync();
    return com;
#endif
}

} // namespace portsetting
