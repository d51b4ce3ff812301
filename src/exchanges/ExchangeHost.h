#pragma once

#include "link/StatusList.h"

#include <QString>

// What the exchanges touch of the window besides the store and the link: the status
// list, the serial label, the progress bar, the two list procedures and the clipboard.
class ExchangeHost : public StatusList
{
public:
    virtual void Start_New_Data() = 0;
    virtual void Update_Datalogs() = 0;
    virtual void showSerial(const QString &serial) = 0;
    virtual void setProgressMax(int maximum) = 0;
    virtual void setProgressValue(int value) = 0;
    virtual void advanceProgress() = 0;
    // Empties the clipboard and puts `text` on it as plain text.
    virtual void putOnClipboard(const QString &text) = 0;
};
