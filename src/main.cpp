#include "link/PortSetting.h"
#include "text/Failure.h"
#include "window/Diagnostics.h"
#include "window/LMRK.h"
#include "window/RecentLog.h"
#include "window/WindowServices.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <optional>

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
        parser.addOption(about);
    }

    // Help, the version and --about are text only: they are answered without a display,
    // and so is a missing option value. Options unknown here may be Qt's own, and Qt's
    // help lists them (--help-all) once the display is there.
    bool answeredWithoutDisplay(int argc, char *argv[])
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        const bool parsed = parser.parse(arguments);
        return parser.isSet(help) || parser.isSet(version) || (parsed && parser.isSet(about))
            || (!parsed && parser.unknownOptionNames().isEmpty());
    }

    // The port --port names for this run, nullopt without it; a Failure when it cannot be used.
    std::optional<lmrk::link::PortSetting> portForRun() const
    {
        if (!parser.isSet(port))
            return std::nullopt;
        return lmrk::link::portSettingFor(parser.value(port), lmrk::settings::UserSettings());
    }

    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port{QStringLiteral("port"),
                                  QStringLiteral("Use COM <N>, or the serial device <DEVICE>, for this run only; the port in "
                                                 "the settings stays as it is."),
                                  QStringLiteral("N|DEVICE")};
    const QCommandLineOption about{QStringLiteral("about"),
                                   QStringLiteral("Print what Help, About LMRK shows (the version, the settings file, the port "
                                                  "this run uses and the archive) and exit.")};
};

// What a run with these options does without its window: --about, or the reason a port
// given for the run cannot be used. nullopt when the window is to open, with the port.
std::optional<int> answerInTerminal(const CommandLine &options, std::optional<lmrk::link::PortSetting> &runPort)
{
    try {
        runPort = options.portForRun();
    } catch (const lmrk::text::Failure &failure) {
        std::fprintf(stderr, "lmrk: %s\n", qPrintable(failure.message()));
        return 2;
    }
    if (!options.parser.isSet(options.about))
        return std::nullopt;
    const lmrk::link::PortSetting port = runPort ? *runPort : lmrk::link::loadPortSetting(lmrk::settings::UserSettings());
    std::fputs(qPrintable(lmrk::window::aboutText(port)), stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(LMRK_VERSION_MAJOR).arg(LMRK_VERSION_MINOR).arg(LMRK_VERSION_PATCH));
    std::optional<lmrk::link::PortSetting> runPort;
    if (CommandLine textOnly; textOnly.answeredWithoutDisplay(argc, argv)) {
        QCoreApplication app(argc, argv);
        textOnly.parser.process(app); // help, the version and a usage error end the program here
        return answerInTerminal(textOnly, runPort).value_or(0);
    }

    lmrk::window::recentLog::install();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(LMRK_APP_ID));
    CommandLine options;
    options.parser.process(app);
    if (const std::optional<int> exitCode = answerInTerminal(options, runPort))
        return *exitCode;

    using namespace lmrk::window;
    QtDialogs dialogs;
    SystemClock clock;
    SystemClipboard clipboard;
    lmrk::ports::SystemPorts ports;
    LMRK window(WindowServices{dialogs, clock, clipboard, ports});
    if (runPort)
        window.link().setPort(*runPort);
    window.show();
    return app.exec();
}
