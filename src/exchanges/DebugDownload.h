#pragma once

#include <QString>
#include <QCoroTask>

namespace lmrk::link {
class HandheldLink;
}
namespace lmrk::store {
class LogStore;
}

namespace lmrk::exchanges {

class DownloadGuard;
class ExchangeHost;

// The debug listing announced by `announcement`: its records go to the store's
// DebugRecords and, as a TAB-separated report, to the clipboard. A lost line or an
// instrument that stops answering ends the listing; what was read still goes to the
// clipboard. A count or a value that cannot be read, or a line longer than its read, is
// a content failure of the guard, named by its record and line.
QCoro::Task<> readDebugListing(const QString &announcement, store::LogStore &store, link::HandheldLink &link,
                               ExchangeHost &host, DownloadGuard &guard);

} // namespace lmrk::exchanges
