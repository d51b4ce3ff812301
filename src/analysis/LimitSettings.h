#pragma once

#include "analysis/Limits.h"

#include <QString>
#include <optional>

namespace lmrk::settings {
class UserSettings;
}

namespace lmrk::analysis {

// The limits that hold for instrument `serial`: its own limits when it has any (both
// together, a missing one meaning none), otherwise the default for all instruments.
// An empty serial (an instrument not known) takes the default.
Limits limitsFor(const settings::UserSettings &settings, const QString &serial);

// `serial`'s own limits; nullopt when it takes the default. An empty serial: the default.
std::optional<Limits> ownLimits(const settings::UserSettings &settings, const QString &serial);

// Gives `serial` limits of its own (an empty serial: sets the default); nullopt clears
// them, so that the instrument takes the default again (the default then has none).
void setOwnLimits(settings::UserSettings &settings, const QString &serial, const std::optional<Limits> &limits);

} // namespace lmrk::analysis
