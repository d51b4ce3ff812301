#pragma once

#include <QString>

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
// clipboard. False when the announced count could not be read (a content failure).
bool readDebugListing(const QString &announcement, store::LogStore &store, link::HandheldLink &link,
                      ExchangeHost &host, DownloadGuard &guard);

} // namespace lmrk::exchanges
