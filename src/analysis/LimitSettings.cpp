#include "LimitSettings.h"

#include "settings/Settings.h"

namespace lmrk::analysis {

using settings::LimitKey;

std::optional<Limits> ownLimits(const settings::UserSettings &settings, const QString &serial)
{
    if (!settings.hasOwnLimits(serial))
        return std::nullopt;
    return Limits{settings.limit(serial, LimitKey::Lower), settings.limit(serial, LimitKey::Upper)};
}

Limits limitsFor(const settings::UserSettings &settings, const QString &serial)
{
    if (std::optional<Limits> own = ownLimits(settings, serial))
        return *own;
    return ownLimits(settings, QString()).value_or(Limits{});
}

void setOwnLimits(settings::UserSettings &settings, const QString &serial, const std::optional<Limits> &limits)
{
    if (!limits) {
        settings.clearLimits(serial);
        return;
    }
    settings.setLimit(serial, LimitKey::Lower, limits->lower);
    settings.setLimit(serial, LimitKey::Upper, limits->upper);
}

} // namespace lmrk::analysis
