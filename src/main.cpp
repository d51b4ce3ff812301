#include "link/PortSetting.h"
#include "text/Failure.h"
#include "window/LMRK.h"
#include "window/RecentLog.h"
#include "window/WindowServices.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

namespace {

// The program's own options; Qt's (-platform, -style, ...) come on top of them.
struct CommandLine
{
    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral("Downloads the data logs of a LoftReader handheld over its serial line."));
        // One dash and a word is one option, as Qt's own -platform and -reverse are.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(port);
    }

    // Help and the version are text only: they are answered without a display, and so is
    // a missing option value. Options unknown here may be Qt's own, and Qt's help lists
    // them (--help-all) once the display is there.
    bool answeredWithoutDisplay(int argc, char *argv[])
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        const bool parsed = parser.parse(arguments);
        return parser.isSet(help) || parser.isSet(version) || (!parsed && parser.unknownOptionNames().isEmpty());
    }

    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port{QStringLiteral("port"),
                                  QStringLiteral("Use COM <N>, or the serial device <DEVICE>, for this run only; the port in "
                                                 "the settings stays as it is."),
                                  QStringLiteral("N|DEVICE")};
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(LMRK_VERSION_MAJOR).arg(LMRK_VERSION_MINOR).arg(LMRK_VERSION_PATCH));
    if (CommandLine textOnly; textOnly.answeredWithoutDisplay(argc, argv)) {
        QCoreApplication app(argc, argv);
        textOnly.parser.process(app); // prints the answer and ends the program
    }

    lmrk::window::recentLog::install();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(LMRK_APP_ID));
    CommandLine options;
    options.parser.process(app);

    using namespace lmrk::window;
    QtDialogs dialogs;
    SystemClock clock;
    SystemClipboard clipboard;
    lmrk::ports::SystemPorts ports;
    LMRK window(WindowServices{dialogs, clock, clipboard, ports});
    dialogs.setParent(&window);
    if (options.parser.isSet(options.port)) {
        try {
            const lmrk::settings::UserSettings settings;
            window.link().setPort(lmrk::link::portSettingFor(options.parser.value(options.port), settings));
        } catch (const lmrk::text::Failure &failure) {
            std::fprintf(stderr, "lmrk: %s\n", qPrintable(failure.message()));
            return 2;
        }
    }
    window.show();
    return app.exec();
}
