// Opens the window with File, Choose Port... over a fed list of ports, for the README's
// screenshot on a machine without any serial adapter. Settings go to a folder of its own.
#include "SamplePorts.h"
#include "TestSupport.h"
#include "window/LMRK.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    using namespace lmrk::window;
    TempSettings settings;
    settings.mapCom(1, samples::ftdiAdapter().byIdPath);
    ScriptedDialogs dialogs;
    FixedClock clock;
    SystemClipboard clipboard;
    FedPorts ports;
    ports.ports = {samples::builtIn(), samples::ftdiAdapter(), samples::cp210xAdapter()};
    LMRK window(WindowServices{dialogs, clock, clipboard, ports});
    window.show();
    window.choosePortAction->trigger();
    return app.exec();
}
