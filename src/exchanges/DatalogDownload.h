#pragma once

class ExchangeHost;
class HandheldLink;
class LogStore;

// One whole "Read Datalog(s)": serial number, announcement, the datalog or debug
// listing, the file list, "Ready". Everything read stays in the store and the lists,
// whatever fails on the way.
void readDatalogs(LogStore &store, HandheldLink &link, ExchangeHost &host);
