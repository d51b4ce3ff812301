#include "window/LMRK.h"
#include "window/WindowServices.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QtDialogs dialogs;
    SystemClock clock;
    SystemClipboard clipboard;
    LMRK window(WindowServices{dialogs, clock, clipboard});
    dialogs.setParent(&window);
    window.show();
    return app.exec();
}
