#pragma once

#include "text/FixedText.h"

#include <QtGlobal>
#include <array>
#include <vector>

namespace lmrk::store {

struct LogEntry
{
    qint16 Nr = 0;
    float Reading = 0;
    text::FixedText<15> Stamp;
};

struct LogFile
{
    text::FixedText<25> LoggedOn;
    qint16 FileNr = 0;
    qint32 Count = 0;
    std::vector<LogEntry> Entries; // slots 0..Count, slot 0 unused; empty for a file without entries

    // Entries that can be walked: Count, never more than the array holds.
    qsizetype entryCount() const { return Entries.empty() ? 0 : qMin<qsizetype>(Count, qsizetype(Entries.size()) - 1); }
};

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
// counters the download, the views and the reports share.
class LogStore
{
public:
    LogStore() { allocate(); }

    std::vector<LogFile> LogFiles;
    std::vector<DebugRecord> DebugRecords;
    int FilesDownloaded = 0;
    int EntryCounter = 0;
    qint16 AnnouncedLines = 0;
    qint16 SelectedFile = 0; // kept across resets

    // Slots 0 and 1 of LogFiles and DebugRecords exist and are empty; counters are 0.
    void reset();

    // Appends an empty file in slot FilesDownloaded + 1 and returns it.
    LogFile &addFile();

    // Appends an empty entry to the file in slot FilesDownloaded and keeps its Count in step.
    LogEntry &addEntry();

    // DebugRecords becomes slots 0..EntryCounter, all empty.
    void startDebugListing();

    // The file in `slot`, or nullptr when this download has no such slot.
    const LogFile *file(qsizetype slot) const;

private:
    void allocate();
};

} // namespace lmrk::store
