#pragma once

#include "DownloadRecord.h"

#include <QString>
#include <QStringList>

namespace lmrk::store {
class LogStore;
}

namespace lmrk::exchanges {

// A download played back from the replies it recorded, through the same reading a
// download does: what it leaves in the store, its record (kind, serial, announced count,
// the replies again as raw lines) and, for a debug listing, its debug report.
struct Replayed
{
    DownloadRecord record;
    QString debugReport;
};

// Fills `store` as the download that `source` records filled it, from its transcript: each
// read gets what it got then, so the store and the record come out as they were. A
// record older than transcripts is played from its raw lines. A transcript that ends
// early ends the listing where it ends; nothing is asked of anyone. Raises a
// text::Failure when the transcript does not fit the download's reading (it holds what
// this program does not read that way, or records that are no events), so that nothing
// is ever kept as read differently.
Replayed replayDownload(const DownloadRecord &source, store::LogStore &store);

} // namespace lmrk::exchanges
