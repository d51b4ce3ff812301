#pragma once

#include "link/StatusList.h"

#include <QString>

namespace lmrk::exchanges {

// What the progress bar counts: the lines of a datalog listing or the records of a debug
// listing.
enum class ProgressUnit { Lines, Records };

// The events every front end receives from an exchange besides the store and the link:
// status lines with their kind, the serial number, the progress and the debug report.
// The window implements it with its controls; lmrk-cli with a terminal. Every call
// comes on the exchange's thread and throws nothing.
class ExchangeHost : public link::StatusList
{
public:
    // The serial number of the instrument, as the serial label shows it (plain text).
    virtual void showSerial(const QString &serial) = 0;

    // The progress bar: its maximum (the lines or records announced, as `unit` says; a
    // listing starts), its value, and one step on. A host may show the value a little
    // later but ends at the true value.
    virtual void setProgressMax(int maximum, ProgressUnit unit) = 0;
    virtual void setProgressValue(int value) = 0;
    virtual void advanceProgress() = 0;

    // Empties the clipboard and puts `text` on it as plain text (the debug report). A
    // host without a clipboard keeps it for its outputs.
    virtual void putOnClipboard(const QString &text) = 0;

    // The status line that ends a listing: the window says it as the original does
    // ("1 files downloaded." included); a host may word the count in its own way.
    virtual QString filesDownloadedLine(int files) const { return QString::number(files) + QStringLiteral(" files downloaded."); }
};

// The window's own list procedures, which only a front end with lists implements; the
// others leave them as they are, doing nothing.
class DataLists
{
public:
    virtual ~DataLists() = default;

    // A download or a load starts: empty the file list, the entry view and the status
    // list, in this order. The store is reset right after.
    virtual void Start_New_Data() {}

    // New data is in the store: show files 1..FilesDownloaded in the file list. The
    // count is reported right after.
    virtual void Update_Datalogs() {}
};

} // namespace lmrk::exchanges
