/*
 * Keeps a download's log files and debug records in vectors whose slot 0 is a spare. A file holds
 * its entries in slots 1..Count(), and the store holds its files in slots 1..FilesDownloaded.
 * addFile() adds one slot. addEntry() appends to the file in the newest slot, so entries that come
 * before the first addFile() land in slot 0.
 */
#include "LogStore.h"

namespace lmrk::store {

LogEntry &LogFile::addEntry()
{
    // An empty vector means Count() 0, so the first entry first adds the unused slot 0 and then
    // lands in slot 1.
    if (m_entries.empty())
        m_entries.emplace_back();
    return m_entries.emplace_back();
}

void LogFile::setCount(qint32 count)
{
    if (count <= 0)
        m_entries.clear();
    else
        m_entries.resize(size_t(count) + 1);
}

void LogStore::allocate()
{
    LogFiles.assign(2, LogFile{});
    DebugRecords.assign(2, DebugRecord{});
}

void LogStore::reset()
{
    allocate();
    FilesDownloaded = 0;
    AnnouncedLines = 0;
    m_debugRecordCount = 0;
    m_debugRecordsArrived = 0;
}

LogFile &LogStore::addFile()
{
    ++FilesDownloaded;
    // FilesDownloaded is the new slot's index, so the vector needs one slot more than it: the
    // third file needs slots 0..3.
    LogFiles.resize(size_t(FilesDownloaded) + 1);
    LogFiles[size_t(FilesDownloaded)] = LogFile{};
    return LogFiles[size_t(FilesDownloaded)];
}

LogEntry &LogStore::addEntry()
{
    return LogFiles[size_t(FilesDownloaded)].addEntry();
}

qint64 LogStore::entryTotal() const
{
    qint64 total = 0;
    for (const LogFile &file : files())
        total += file.Count();
    return total;
}

void LogStore::startDebugListing(int announced)
{
    m_debugRecordCount = qMax(announced, 0);
    // With 4 announced there are five slots, 0..4.
    DebugRecords.assign(size_t(m_debugRecordCount) + 1, DebugRecord{});
    m_debugRecordsArrived = 0;
}

void LogStore::setDebugRecordsArrived(int arrived)
{
    m_debugRecordsArrived = qBound(0, arrived, m_debugRecordCount);
}

const LogFile *LogStore::file(qsizetype slot) const
{
    if (slot < 0 || slot >= qsizetype(LogFiles.size()))
        return nullptr;
    return &LogFiles[size_t(slot)];
}

} // namespace lmrk::store
