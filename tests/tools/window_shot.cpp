// Saves the main window with a download's files and entries shown, at its original size
// and larger, for the README's screenshots: window_shot ORIGINAL.png LARGER.png. Settings
// go to a folder of its own; run it on the offscreen platform.
#include "TestSupport.h"
#include "window/LMRK.h"
#include "window/ListBox.h"

#include <QApplication>

namespace {

// Adds file `number`, then `entries` entries numbered from 1, each added right after the file and
// after the entry before it.
void addFile(lmrk::store::LogStore &store, qint16 number, const QString &date, int entries)
{
    lmrk::store::LogFile &file = store.addFile();
    file.FileNr = number;
    file.LoggedOn = date;
    for (int j = 1; j <= entries; ++j) {
        lmrk::store::LogEntry &entry = store.addEntry();
        entry.Nr = qint16(j);
        // Hour 8 plus one per twelve entries, minutes in steps of five: entry 1 gives 08:05, entry
        // 12 gives 09:00, entry 40 gives 11:20.
        entry.Stamp = QStringLiteral("%1:%2").arg(8 + j / 12, 2, 10, QLatin1Char('0')).arg(j % 12 * 5, 2, 10, QLatin1Char('0'));
        // Readings run from 94.5 to 96.0 in quarter steps, repeating every seven entries.
        entry.Reading = 94.5f + float(j % 7) / 4;
    }
}

bool save(lmrk::window::LMRK &window, const QString &path)
{
    // Posted layout and list updates are delivered first so that the grab shows them; the image
    // format follows the path's suffix.
    QApplication::sendPostedEvents();
    return window.grab().save(path);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The program's own name is dropped; exactly two output paths are needed, else usage and exit
    // code 1.
    const QStringList paths = app.arguments().mid(1);
    if (paths.size() != 2) {
        std::fputs("usage: window_shot ORIGINAL.png LARGER.png\n", stderr);
        return 1;
    }
    using namespace lmrk::window;
    TempSettings settings;
    ScriptedDialogs dialogs;
    FixedClock clock;
    SystemClipboard clipboard;
    FedPorts ports;
    LMRK window(WindowServices{dialogs, clock, clipboard, ports});
    window.Timer1_Timer();
    window.showSerial(QStringLiteral("LR-04711"));
    addFile(window.store(), 1, QStringLiteral("02.02.2006"), 40);
    addFile(window.store(), 2, QStringLiteral("03.03.2006"), 24);
    addFile(window.store(), 3, QStringLiteral("04.04.2006"), 30);
    window.Update_Datalogs();
    window.update_file(1);
    for (const QString &line : {QStringLiteral("Connecting to the LoftReader on COM1"), QStringLiteral("Retrieving datalogs"),
                                QStringLiteral("3 files downloaded.")})
        window.AddStatus(line);
    // Status lines still streaming in are flushed, so the first shot shows all three.
    window.List1->flush();
    window.show();
    if (!save(window, paths.at(0)))
        return 1;
    // The larger shot adds 420 by 260 pixels to the size the window has once shown; exit code 0
    // only if both images were written.
    window.resize(window.size() + QSize(420, 260));
    return save(window, paths.at(1)) ? 0 : 1;
}
