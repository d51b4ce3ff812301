/*
 * Builds LineTimes from the settings, keeping the struct's default for each time that is unset.
 */
#include "LineTimes.h"

namespace lmrk::link {

LineTimes loadLineTimes(const settings::UserSettings &settings)
{
    LineTimes times;
    // A time is overwritten only when the setting gives a value, so a missing key keeps the
    // default.
    const auto load = [&settings](settings::LineKey key, std::chrono::milliseconds &time) {
        if (const std::optional<int> ms = settings.lineTimeMs(key))
            time = std::chrono::milliseconds(*ms);
    };
    load(settings::LineKey::ReplyTimeoutMs, times.reply);
    load(settings::LineKey::QuietMs, times.quiet);
    load(settings::LineKey::QuietBoundMs, times.quietBound);
    load(settings::LineKey::CommandPauseMs, times.commandPause);
    load(settings::LineKey::DatePauseMs, times.datePause);
    return times;
}

} // namespace lmrk::link
