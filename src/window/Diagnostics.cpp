/*
 * Builds the plain-text About and diagnostics reports. aboutText fills one template with the
 * version macros, the Qt versions, the settings file, the port label and the archive in use.
 * diagnosticsText appends the platform, one line per port found and the given log lines to it.
 */
#include "Diagnostics.h"

#include "archive/ArchiveSettings.h"

#include <QSysInfo>

namespace lmrk::window {

namespace {

QString archiveInUse()
{
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    // A turned-off archive is reported as such instead of its location, so the report does not
    // point to an archive that is not used.
    return settings.enabled ? settings.where() : QStringLiteral("turned off (Enabled=false in the Archive settings)");
}

// One line a text, or "(none)".
QString listed(const QStringList &lines)
{
    // Each line ends with a line break; for example a list of two ports gives both on their own
    // lines plus a closing break.
    return lines.isEmpty() ? QStringLiteral("(none)\n") : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

QString aboutText(const link::PortSetting &port)
{
    // The three integer arg calls fill %1 to %3 in turn; the multi-argument call then fills %4 to
    // %8 in the order given.
    return QStringLiteral("LMRK %1.%2.%3\n"
                          "Downloads the data logs of a LoftReader handheld over its serial line.\n"
                          "Qt %4 (built with %5)\n"
                          "Settings file: %6\n"
                          "Port: %7\n"
                          "Archive: %8\n"
                          "Licence: proprietary, all rights reserved\n")
        .arg(LMRK_VERSION_MAJOR)
        .arg(LMRK_VERSION_MINOR)
        .arg(LMRK_VERSION_PATCH)
        .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR),
             settings::UserSettings().fileName(), port.label(), archiveInUse());
}

QString diagnosticsText(const link::PortSetting &port, const QList<ports::PortInfo> &found, const QStringList &logLines)
{
    QStringList portLines;
    for (const ports::PortInfo &p : found)
        portLines << ports::describe(p);
    return aboutText(port) + QStringLiteral("Platform: ") + QSysInfo::prettyProductName() + QStringLiteral(" (")
        + QSysInfo::currentCpuArchitecture() + QStringLiteral(")\n\nPorts found:\n") + listed(portLines)
        + QStringLiteral("\nLast log lines (lmrk.*):\n") + listed(logLines);
}

} // namespace lmrk::window
