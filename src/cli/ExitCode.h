#pragma once

#include "exchanges/Outcome.h"

namespace lmrk::cli {

// What lmrk-cli's exit status tells a script; the manual page lists the same. When more
// than one applies, the first in this order wins: Interrupted, PortNotOpened,
// OutputNotWritten, NoAnswer, OutputClosed. ArchiveNotRead is for the archive commands alone.
enum ExitCode : int {
    Done = 0,
    WrongUsage = 1,
    PortNotOpened = 2,
    NoAnswer = 3,          // no answer, no listing, a listing cut short, a field that could not be
                           // read, the instrument still sending an earlier listing, a clock not set
    OutputNotWritten = 4,  // an output file cannot be written, or no journal and no archive holds the download
    ArchiveNotRead = 5,    // the archive cannot be opened or read, or has no such download
    Interrupted = 130,     // a stop; a signal gives 128 + its number (SIGHUP 129, SIGINT 130, SIGTERM 143)
    OutputClosed = 141,    // standard output's reader went away (`| head -1`): said by no message, as
                           // 128 + SIGPIPE, the status a shell gives any program a closed pipe ends
};

// The exit status an exchange's outcome gives, before the outputs are counted.
constexpr ExitCode exitCodeFor(exchanges::Outcome outcome)
{
    switch (outcome) {
    case exchanges::Outcome::Complete:
    case exchanges::Outcome::NoDataStored:
        return Done;
    case exchanges::Outcome::PortNotOpened:
        return PortNotOpened;
    case exchanges::Outcome::NoAnswer:
    case exchanges::Outcome::NoListing:
    case exchanges::Outcome::CutShort:
    case exchanges::Outcome::ContentFailure:
    case exchanges::Outcome::StillSending:
        return NoAnswer;
    case exchanges::Outcome::Interrupted:
        return Interrupted;
    }
    return NoAnswer;
}

} // namespace lmrk::cli
