#pragma once

#include "link/StatusList.h"

#include <QString>

namespace lmrk::exchanges {

// What the progress bar counts: the lines of a datalog listing or the records of a debug
// listing.
enum class ProgressUnit { Lines, Records };

// What an exchange touches of its front end besides the store and the link: the
// status list, the serial label, the progress bar, the two list procedures and the
// clipboard. The window implements it with its controls; lmrk-cli with a terminal.
// Every call comes on the exchange's thread and throws nothing.
class ExchangeHost : public link::StatusList
{
public:
    // A download starts: empty the file list, the entry view and the status list, in
    // this order. The download resets the store itself, right after.
    virtual void Start_New_Data() = 0;

    // A datalog listing ended: show files 1..FilesDownloaded of the store the download
    // filled in the file list. The download reports the count itself, right after.
    virtual void Update_Datalogs() = 0;

    // The "%SER" reply, exactly as received (plain text).
    virtual void showSerial(const QString &serial) = 0;

    // The progress bar: its maximum (the lines or records announced, as `unit` says; a
    // listing starts), its value, and one step on. A host may show the value a little
    // later but ends at the true value.
    virtual void setProgressMax(int maximum, ProgressUnit unit) = 0;
    virtual void setProgressValue(int value) = 0;
    virtual void advanceProgress() = 0;

    // Empties the clipboard and puts `text` on it as plain text (the debug report).
    virtual void putOnClipboard(const QString &text) = 0;
};

} // namespace lmrk::exchanges
