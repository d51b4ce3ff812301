#pragma once

#include "settings/Settings.h"

#include <chrono>

namespace lmrk::link {

// How long the link and the exchanges on it wait on the line. The defaults are the
// instrument's; the group "Line" of the settings may set others (tests over a simulated
// instrument that answers at once shorten those their checks do not depend on).
struct LineTimes
{
    // A reply that has not reached its end by then is a time-out ("COM Timeout").
    std::chrono::milliseconds reply{300};
    // Before an exchange asks anything: how long the line must stay silent to be clean,
    // and how long it is given to fall silent.
    std::chrono::milliseconds quiet{250};
    std::chrono::milliseconds quietBound{1500};
    // The pauses the instrument needs around the clock's commands: after the line is
    // clean and after the time (command), after the date (date).
    std::chrono::milliseconds commandPause{100};
    std::chrono::milliseconds datePause{500};
};

// The times of the settings' group "Line"; the default of each that is unset.
LineTimes loadLineTimes(const settings::UserSettings &settings);

} // namespace lmrk::link
