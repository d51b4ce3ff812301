/*
 * Reads every serial's lower and upper limit from the user settings into a list, putting the
 * default (empty serial) first and keeping the instruments in the settings' order.
 */
#include "LimitSettings.h"

#include "settings/Settings.h"

namespace lmrk::analysis {

using settings::LimitKey;

QList<SettingsFileLimits> settingsFileLimits(const settings::UserSettings &settings)
{
    QList<SettingsFileLimits> out;
    for (const QString &serial : settings.limitSerials()) {
        const SettingsFileLimits group{serial, Limits{settings.limit(serial, LimitKey::Lower), settings.limit(serial, LimitKey::Upper)}};
        if (serial.isEmpty())
            out.prepend(group);
        else
            out.append(group);
    }
    return out;
}

} // namespace lmrk::analysis
