/*
 * Helpers that turn a PortInfo into message text or a name to store, and that tell whether a name
 * given by a user leads to a given port. describe joins location, description and USB IDs, leaving
 * out what is empty. deviceIdentity and isPort compare devices through device numbers or resolved
 * links, so that two names of one device agree.
 */
#include "PortInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace lmrk::ports {

QString usbIds(const PortInfo &port)
{
    // Both IDs are needed: a port with only one gives the empty text, which describe then leaves
    // out.
    if (port.vendorId.isEmpty() || port.productId.isEmpty())
        return {};
    return port.vendorId + QLatin1Char(':') + port.productId;
}

QString deviceIdentity(const QString &path)
{
    struct stat status {};
    // stat() follows the links: two names of one device give one number.
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)))
        return QStringLiteral("device %1:%2").arg(major(status.st_rdev)).arg(minor(status.st_rdev));
    // Reached when stat() fails or the path is no device node.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so such a path is returned as
    // given.
    return resolved.isEmpty() ? path : resolved;
}

QString describe(const PortInfo &port)
{
    QStringList parts{port.systemLocation, port.description, usbIds(port)};
    // An empty part is dropped, so a port with only "/dev/ttyS0" known is described as just
    // "/dev/ttyS0".
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

QString describe(const QList<PortInfo> &ports)
{
    QStringList described;
    for (const PortInfo &port : ports)
        described << describe(port);
    return described.join(QStringLiteral("; "));
}

QString preferredDevice(const PortInfo &port)
{
    return port.byIdPath.isEmpty() ? port.systemLocation : port.byIdPath;
}

std::optional<qint16> comNumber(const PortInfo &port)
{
    // One to four digits with no leading zero, so n is 1 to 9999 and fits qint16; "COM0" and
    // "COM01" give nullopt.
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]{0,3})$"));
    const QRegularExpressionMatch match = comName.match(port.portName);
    if (!match.hasMatch())
        return std::nullopt;
    return qint16(match.captured(1).toInt());
}

bool isPort(const PortInfo &port, const QString &device)
{
    if (device.isEmpty())
        return false;
    if (device == port.systemLocation || device == port.byIdPath || device == port.portName)
        return true;
    const QString resolved = QFileInfo(device).canonicalFilePath();
    // A device that does not resolve never matches here, even when the port's own location does
    // not resolve either.
    return !resolved.isEmpty() && resolved == QFileInfo(port.systemLocation).canonicalFilePath();
}

} // namespace lmrk::ports
