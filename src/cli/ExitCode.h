#pragma once

namespace lmrk::cli {

// What lmrk-cli's exit status tells a script; the manual page lists the same. When more
// than one applies, the first in this order wins: Interrupted, PortNotOpened,
// OutputNotWritten, NoAnswer. ArchiveNotRead is for the archive commands alone.
enum ExitCode : int {
    Done = 0,
    WrongUsage = 1,
    PortNotOpened = 2,
    NoAnswer = 3,          // the instrument did not answer, or the listing was cut short
    OutputNotWritten = 4,  // an output file, or the archive, cannot be written
    ArchiveNotRead = 5,    // the archive cannot be opened or read, or has no such download
    Interrupted = 130,     // SIGINT or SIGTERM, as a shell reports a Ctrl-C
};

} // namespace lmrk::cli
