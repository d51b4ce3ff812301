#pragma once

#include "TestSupport.h"
#include "window/LMRK.h"

namespace lmrk::bench {

// What the window is given in the bench: settings of its own, dialogs answered by the
// bench, a fixed clock, the real clipboard and a fed port list.
struct BenchServices
{
    TempSettings settings;
    ScriptedDialogs dialogs;
    FixedClock clock;
    window::SystemClipboard clipboard;
    FedPorts ports;

    window::WindowServices forWindow() { return {dialogs, clock, clipboard, ports}; }
};

// Shows the window and lets it draw itself first, so that the first paint and font
// loading are not counted as the download's work.
void showSettled(window::LMRK &window);

struct TimedDownload
{
    double wall;
    double cpu;     // user and system time
    double userCpu; // user time alone
};

// Clicks "Read Datalog(s)"; the wall time and the CPU time of the whole download.
TimedDownload timedDownload(window::LMRK &window);

// Switches the archive on or off for the downloads after this, to tell the window's own
// cost from the archive's.
void switchArchive(bool on);

} // namespace lmrk::bench
