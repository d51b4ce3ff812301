/*
 * Collects where a download is made: the PC's host name, the account the program runs as, the
 * program's name and version, and the system time zone with its offset.
 */
#include "Provenance.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTimeZone>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace lmrk::exchanges {

QString operatingSystemUser()
{
#ifdef Q_OS_UNIX
    // The account the program runs as, whatever the environment says.
    if (const passwd *account = getpwuid(geteuid()); account != nullptr && account->pw_name != nullptr)
        return QString::fromLocal8Bit(account->pw_name);
#endif
    // When no Unix account entry gives a name, USER is read, and USERNAME only when USER is unset.
    return qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
}

Provenance Provenance::here(const QDateTime &startedUtc)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    Provenance out;
    out.host = QSysInfo::machineHostName();
    out.user = operatingSystemUser();
    out.program = QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()).trimmed();
    out.timeZone = QString::fromUtf8(zone.id());
    // Taken at the start time, so the offset counts summer time as it was then.
    out.utcOffsetSeconds = zone.offsetFromUtc(startedUtc);
    return out;
}

} // namespace lmrk::exchanges
