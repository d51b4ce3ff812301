#pragma once

#include <QString>

namespace lmrk::exchanges {

// How an exchange with the LoftReader ended, set by the exchange where it happens. Every
// front end derives what it tells from this value (the CLI its exit status, the archive
// its outcome text), never from the wording of a status line.
enum class Outcome {
    PortNotOpened,  // the port did not open; nothing was asked
    NoAnswer,       // the port opened but the instrument sent nothing
    NoListing,      // it answered, but "=" brought no announcement of a listing
    NoDataStored,   // it announced a datalog of no entries
    Complete,       // everything asked for came
    CutShort,       // the line failed or the instrument stopped answering on the way
    ContentFailure, // a field of a reply could not be read or kept (a count, a reading, a line
                    // longer than its read), or the replies are not what was asked for
    Interrupted,    // the user ended the program or the command, or a signal did
    StillSending,   // the instrument was still sending an earlier listing; nothing was asked of it
};

// An outcome and why: for CutShort, ContentFailure, Interrupted and StillSending the failure's message;
// for PortNotOpened and NoAnswer the failure that caused it, when there was one.
struct OutcomeReason
{
    Outcome outcome = Outcome::PortNotOpened;
    QString reason;

    // True when nothing of a listing arrived: the outputs have nothing to hold.
    bool nothingArrived() const
    {
        return outcome == Outcome::PortNotOpened || outcome == Outcome::NoAnswer || outcome == Outcome::NoListing
            || outcome == Outcome::StillSending;
    }

    bool operator==(const OutcomeReason &) const = default;
};

// The outcome as the archive's lists word it: "Complete", "Cut short: " and why, ...
QString outcomeText(const OutcomeReason &outcome);

// The outcome's stable key in stored data ("complete", "cut short", ...), and back; an
// unknown key reads as CutShort, so that a download of a newer program never reads as
// complete.
QString outcomeKey(Outcome outcome);
Outcome outcomeFromKey(const QString &key);

} // namespace lmrk::exchanges
