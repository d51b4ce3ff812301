#pragma once

#include "analysis/Limits.h"

#include <QList>
#include <QString>

namespace lmrk::settings {
class UserSettings;
}

namespace lmrk::analysis {

// Limits as earlier versions kept them in the settings file (the group "Limits"): the
// default for all instruments (an empty serial) and instruments' own, both limits
// together, a missing one meaning none. The archive keeps limits now; these are only
// read to be carried into it once.
struct SettingsFileLimits
{
    QString serial;
    Limits limits;

    friend bool operator==(const SettingsFileLimits &, const SettingsFileLimits &) = default;
};

// Every group of limits in `settings`, the default first, then the instruments in the
// order of the file.
QList<SettingsFileLimits> settingsFileLimits(const settings::UserSettings &settings);

} // namespace lmrk::analysis
