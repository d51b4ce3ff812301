#pragma once

#include <QString>

class DownloadGuard;
class ExchangeHost;
class HandheldLink;
class LogStore;

// The debug listing announced by `announcement`: its records go to the store's
// DebugRecords and, as a TAB-separated report, to the clipboard. A lost line ends the
// listing; what was read still goes to the clipboard.
void readDebugListing(const QString &announcement, LogStore &store, HandheldLink &link, ExchangeHost &host,
                      DownloadGuard &guard);
