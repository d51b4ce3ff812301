#pragma once

#include "exchanges/DownloadRecord.h"

#include <QString>

namespace lmrk::store {
class LogStore;
}

namespace lmrk::reports {

// The report of a download as its front end gave it: what Copy All Logs copies of
// `store`, or for a debug listing the debug report, made again from what it recorded
// (the store's report when the record cannot be played back).
QString downloadReport(const exchanges::DownloadRecord &record, const store::LogStore &store);

} // namespace lmrk::reports
