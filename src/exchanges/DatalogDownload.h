#pragma once

#include "DownloadRecord.h"

#include <QCoroTask>

namespace lmrk::link {
class HandheldLink;
}
namespace lmrk::store {
class LogStore;
}

namespace lmrk::exchanges {

class DataLists;
class ExchangeHost;

// One whole "Read Datalog(s)" on the port the link holds: the lists emptied and the
// store reset, serial number, announcement, the datalog or debug listing, the file list
// and its count, "Ready". Everything read stays in the store and the host's lists,
// whatever fails on the way; the record tells what came and how it ended, for the
// archive and the front ends. The line is closed when it has ended. Everything it is
// given must outlive it.
QCoro::Task<DownloadRecord> readDatalogs(store::LogStore &store, link::HandheldLink &link, ExchangeHost &host, DataLists &lists);

} // namespace lmrk::exchanges
