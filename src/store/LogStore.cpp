#include "LogStore.h"

namespace lmrk::store {

void LogStore::allocate()
{
    LogFiles.assign(2, LogFile{});
    DebugRecords.assign(2, DebugRecord{});
}

void LogStore::reset()
{
    allocate();
    FilesDownloaded = 0;
    EntryCounter = 0;
    AnnouncedLines = 0;
}

LogFile &LogStore::addFile()
{
    ++FilesDownloaded;
    LogFiles.resize(size_t(FilesDownloaded) + 1);
    LogFiles[size_t(FilesDownloaded)] = LogFile{};
    return LogFiles[size_t(FilesDownloaded)];
}

LogEntry &LogStore::addEntry()
{
    ++EntryCounter;
    LogFile &current = LogFiles[size_t(FilesDownloaded)];
    current.Entries.resize(size_t(EntryCounter) + 1);
    current.Count = EntryCounter;
    return current.Entries[size_t(EntryCounter)];
}

void LogStore::startDebugListing()
{
    DebugRecords.assign(size_t(qMax(EntryCounter, 0)) + 1, DebugRecord{});
}

const LogFile *LogStore::file(qsizetype slot) const
{
    if (slot < 0 || slot >= qsizetype(LogFiles.size()))
        return nullptr;
    return &LogFiles[size_t(slot)];
}

} // namespace lmrk::store
