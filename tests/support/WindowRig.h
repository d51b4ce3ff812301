#pragma once

#include "TestSupport.h"
#include "archive/Worker.h"
#include "window/LMRK.h"
#include "window/ListBox.h"
#include "window/ProgressBar.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QListWidget>
#include <chrono>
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

    // File, Exit during a download gives the archive a patient last moment: the suites
    // show what it keeps, not how fast a loaded machine stores. A test of the last
    // second itself sets it back.
    static constexpr std::chrono::seconds kPatientGrace{30};
    WindowRig() { window->session().setLeavingGrace(kPatientGrace); }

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

    // Waits until the archive work queued so far (the limits that a plot, the statistics
    // or a report read first) is done and its answers have reached the windows: the worker
    // runs its jobs in order, and their answers arrive as events in the order they came.
    static void awaitArchiveWork()
    {
        QEventLoop loop;
        QFutureWatcher<int> last;
        QObject::connect(&last, &QFutureWatcher<int>::finished, &loop, &QEventLoop::quit);
        last.setFuture(lmrk::archive::Worker::ofApplication().run<int>([](const lmrk::archive::sql::StopCheck &) { return 0; }));
        if (!last.isFinished())
            loop.exec();
        // The answers of the jobs before it were posted before its own.
        QCoreApplication::sendPostedEvents();
    }
};
