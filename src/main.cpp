#include "window/LMRK.h"
#include "window/WindowServices.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The window's fonts are named for the instrument's home platform; where that font is
    // missing, a metric-compatible sans keeps the dates inside their labels.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    using namespace lmrk::window;
    QtDialogs dialogs;
    SystemClock clock;
    SystemClipboard clipboard;
    lmrk::ports::SystemPorts ports;
    LMRK window(WindowServices{dialogs, clock, clipboard, ports});
    dialogs.setParent(&window);
    window.show();
    return app.exec();
}
