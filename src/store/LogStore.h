#pragma once

#include "text/FixedText.h"

#include <QtGlobal>
#include <array>
#include <span>
#include <vector>

namespace lmrk::store {

struct LogEntry
{
    qint16 Nr = 0;
    // The line gave no reading that could be kept (beyond single precision, or cut off
    // with a line longer than its read): Reading then holds 0, as the reports show it,
    // and a table leaves the reading empty.
    bool readingUnreadable = false;
    float Reading = 0;
    text::FixedText<15> Stamp;
};

// One log file of the instrument. Its entries are numbered 1..Count(), as the instrument
// numbers the lines of a file; the file's one count is the number of entries it holds.
class LogFile
{
public:
    text::FixedText<25> LoggedOn;
    qint16 FileNr = 0;

    qint32 Count() const { return m_entries.empty() ? 0 : qint32(m_entries.size() - 1); }

    // Entries 1..Count() in order.
    std::span<const LogEntry> entries() const { return std::span(m_entries).subspan(m_entries.empty() ? 0 : 1); }
    std::span<LogEntry> entries() { return std::span(m_entries).subspan(m_entries.empty() ? 0 : 1); }

    // Entry j, 1 <= j <= Count().
    const LogEntry &entry(qsizetype j) const { return m_entries[size_t(j)]; }
    LogEntry &entry(qsizetype j) { return m_entries[size_t(j)]; }

    // Appends an empty entry as entry Count() + 1 and returns it.
    LogEntry &addEntry();

    // Count() becomes `count`: new entries are empty, entries beyond it are dropped.
    void setCount(qint32 count);

private:
    // Slots 0..Count(), slot 0 unused; no array at all for a file without entries.
    std::vector<LogEntry> m_entries;
};

// The values of one debug record. The arrays are the record's layout: one slot more than
// the instrument sends on each line (5 B and S values, 4 X and Ar values), the last slot
// of each always 0. Their widths are kept so that the record, and every report and table
// built from it, keeps its shape.
struct DebugRecord
{
    std::array<qint16, 6> rowB{};
    std::array<qint16, 6> rowS{};
    std::array<float, 5> rowX{};
    std::array<float, 5> rowAr{};
    float valueAR = 0;
};

// Everything one download brings: files in slots 1..FilesDownloaded of LogFiles (slot 0
// takes entries that arrive before the first file header), the debug records, and the
// counters the download, the views and the reports share. The store keeps its counts in
// step itself: a new file starts its own entry count, a debug listing its record count.
class LogStore
{
public:
    LogStore() { allocate(); }

    std::vector<LogFile> LogFiles;
    std::vector<DebugRecord> DebugRecords;
    int FilesDownloaded = 0;
    qint16 AnnouncedLines = 0;

    // Entries read so far for the current file (slot FilesDownloaded); 0 after each file header.
    int EntryCounter() const { return LogFiles[size_t(FilesDownloaded)].Count(); }

    // The record count a debug listing announced; 0 before any.
    int debugRecordCount() const { return m_debugRecordCount; }

    // How many debug records received something from the instrument: fewer than
    // announced when the listing ended early. 0 before any listing.
    int debugRecordsArrived() const { return m_debugRecordsArrived; }

    // Sets that count, kept within 0..debugRecordCount().
    void setDebugRecordsArrived(int arrived);

    // Slots 0 and 1 of LogFiles and DebugRecords exist and are empty; counters are 0.
    void reset();

    // Appends an empty file in slot FilesDownloaded + 1 and returns it; its entry count is 0.
    LogFile &addFile();

    // Appends an empty entry to the file in slot FilesDownloaded.
    LogEntry &addEntry();

    // DebugRecords becomes slots 0..announced, all empty: records 0..announced - 1 are
    // filled in order, the last slot stays empty. A count below 0 counts as 0. None has
    // arrived yet.
    void startDebugListing(int announced);

    // The file in `slot`, or nullptr when this download has no such slot.
    const LogFile *file(qsizetype slot) const;

    // The files 1..FilesDownloaded, in order.
    std::span<const LogFile> files() const { return std::span(LogFiles).subspan(1, size_t(FilesDownloaded)); }

    // The entries of those files, all told (not those of slot 0, which is no file).
    qint64 entryTotal() const;

private:
    void allocate();

    int m_debugRecordCount = 0;
    int m_debugRecordsArrived = 0;
};

} // namespace lmrk::store
