#pragma once

#include "Outcome.h"
#include "Provenance.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace lmrk::exchanges {

// What one "Read Datalog(s)" brought besides the store, for the archive and the front
// ends: where and when it ran, how it ended, and every reply exactly as the link
// returned it, so that nothing received is lost even where a field could not be read.
struct DownloadRecord
{
    enum class Kind {
        None,    // no listing came (the port did not open, the instrument was silent, no data)
        Datalog, // "Printing datalog with N entries", also when N could not be read
        Debug,   // "Printing debug data with N entries"
    };

    Kind kind = Kind::None;
    QString serial;        // the serial number, cleaned of the reply's line end (serialNumber())
    QString port;          // the device that was opened, e.g. /dev/ttyUSB0 or COM3
    QDateTime startedUtc;  // when the port was opened
    QDateTime endedUtc;    // when the line was closed
    qint32 announced = 0;  // lines (datalog) or records (debug) the instrument announced
    QStringList rawLines;  // every non-empty reply in order as it arrived (but for its final LF),
                           // the serial and announcement included
    QByteArray transcript; // every event of the line in order (link/Transcript.h), one line each:
                           // what rebuilds this record exactly; empty in records older than it
    OutcomeReason ended;   // how it ended, set where it happened
    Provenance provenance; // the PC, user, program and time zone at the start

    Outcome outcome() const { return ended.outcome; }
    bool complete() const { return ended.outcome == Outcome::Complete; }
};

} // namespace lmrk::exchanges
