#pragma once

#include <QString>

namespace lmrk::bench {

// The reference: a plain reader that asks for the listing and copies the line to a file;
// with `quietMs`, first waiting until the line has been quiet that long, as every
// exchange of the program does before its first command. Its wall time.
double rawCapture(const QString &device, const QString &file, int quietMs = 0);

// A download's wall time beside the raw captures of the same bytes: the bare one, and
// the one that first waits for a quiet line. The program waits for a quiet line before
// it asks anything, so that no byte left from an earlier listing is taken for a reply;
// the capture that does the same is the like-for-like reference, and the target is
// held against it. `medians` names how the figures were taken, if it is to be said.
void emitAgainstCaptures(const QString &what, const QString &medians, double wall, double raw, double rawQuiet);

// The least time the line-speed download (5 files of 99 entries at 9600 baud) can take:
// its bytes' own time after the quiet line that every exchange waits for before its
// first command; and the bytes' time alone.
struct LineTime
{
    double bytes;
    double withQuiet;
};

LineTime lineTimeOfFiveFiles();

} // namespace lmrk::bench
