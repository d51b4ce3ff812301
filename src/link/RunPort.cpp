/*
 * Parses the port named for one run and points the link at it, either as a COM number or as a
 * device path.
 */
#include "RunPort.h"

#include "HandheldLink.h"
#include "PortSetting.h"
#include "text/Failure.h"

#include <QRegularExpression>

namespace lmrk::link {

void useRunPort(HandheldLink &link, const QString &port)
{
    if (port.isEmpty())
        throw Failure(QStringLiteral("No port given: name a COM port number or a serial device"));
    // An optional "COM" prefix, in any case, then digits only: "com7" is COM 7. Any other text,
    // such as "/dev/ttyUSB0" or "COM", is used as a device path as it stands.
    const QRegularExpression comNumber(QStringLiteral("^(?:COM)?([0-9]+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comNumber.match(port);
    if (!match.hasMatch()) {
        link.setDevice(port);
        return;
    }
    // The conversion fails for a digit string too long for an int, and 0 or anything above the
    // highest port is also rejected. The quoted text is cut to 20 characters.
    bool fits = false;
    const int com = match.captured(1).toInt(&fits);
    if (!fits || com < 1 || com > portsetting::kHighestPort)
        throw Failure(QStringLiteral("\"%1\" is not a COM port: use a number from 1 to %2 or a serial device")
                          .arg(port.left(20))
                          .arg(portsetting::kHighestPort));
    link.setPortNumber(qint16(com));
}

} // namespace lmrk::link
