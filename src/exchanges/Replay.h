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

// Fills `store` from `replies` as the download that received them filled it. Replies
// that end early end the listing where they end; nothing is asked of anyone.
Replayed replayDownload(const QStringList &replies, store::LogStore &store);

// The report of a download as its front end gave it: what Copy All Logs copies of
// `store`, or for a debug listing the debug report, made again from the replies it recorded.
QString downloadReport(const DownloadRecord &record, const store::LogStore &store);

} // namespace lmrk::exchanges
