#pragma once

#include "TestSupport.h"
#include "window/LMRK.h"
#include "window/ListBox.h"
#include "window/ProgressBar.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <memory>

// The real window with scripted dialogs, a fixed clock, the real clipboard and a fed port list.
struct WindowRig
{
    using LMRK = lmrk::window::LMRK;
    using ListBox = lmrk::window::ListBox;

    ScriptedDialogs dialogs;
    FixedClock clock;
    lmrk::window::SystemClipboard clipboard;
    FedPorts ports;
    std::unique_ptr<LMRK> window = std::make_unique<LMRK>(lmrk::window::WindowServices{dialogs, clock, clipboard, ports});

    LMRK &operator*() { return *window; }
    LMRK *operator->() { return window.get(); }

    // Every line of a list, those still streaming in included.
    static QStringList lines(ListBox *list)
    {
        list->flush();
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
};
