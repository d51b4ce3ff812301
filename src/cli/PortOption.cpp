/*
 * Handles the --port option shared by the commands that talk to the handheld. portInUse falls back
 * to the port in the user settings when --port is not given. portGiven checks the syntax of a
 * given value before link::portSettingFor interprets it, and turns any refusal into a parser
 * error. parseWithPort chains parsing with that choice and reports the chosen port on standard
 * error. portNotOpened turns the link's last open failure into advice for the user.
 */
#include "CommandParser.h"
#include "Commands.h"
#include "TerminalOutput.h"
#include "exchanges/Outcome.h"
#include "link/HandheldLink.h"
#include "link/PortSetting.h"
#include "text/Failure.h"

#include <QRegularExpression>

#include <unistd.h>

namespace lmrk::cli {

namespace {
// A COM number is digits only; a device is a path, so that "3.5" or "COM3" is refused
// rather than opened as a file of that name.
const QRegularExpression kComNumber(QStringLiteral("^[0-9]+$"));
// A device path must start with "/", "./" or "../", so a bare name such as "ttyUSB0" is refused
// rather than opened from the working directory.
const QRegularExpression kDevicePath(QStringLiteral("^(/|\\./|\\.\\./)"));
} // namespace

QCommandLineOption portOption()
{
    return QCommandLineOption({QStringLiteral("p"), QStringLiteral("port")},
                              QStringLiteral("The port for this run only: a COM port number from 1 to 255, as in LMRK's "
                                             "settings, or the path of a serial device (/dev/ttyUSB0, ./device). "
                                             "Default: the port set in LMRK's settings."),
                              QStringLiteral("N|PATH"));
}

// Without --port, the port comes from the user settings; otherwise the value given is checked.
std::optional<link::PortSetting> portInUse(CommandParser &parser, const QCommandLineOption &option)
{
    if (!parser.isSet(option))
        return link::loadPortSetting(settings::UserSettings());
    return portGiven(parser, parser.value(option));
}

std::optional<link::PortSetting> portGiven(CommandParser &parser, const QString &value)
{
    const settings::UserSettings settings;
    // The value is checked before it reaches portSettingFor, and only its first 40 characters are
    // echoed back in the refusal.
    if (!kComNumber.match(value).hasMatch() && !kDevicePath.match(value).hasMatch()) {
        parser.refuse(QStringLiteral("--port '%1' is neither a COM port number (1 to %2) nor a device path "
                                     "(/dev/ttyUSB0, ./device)")
                          .arg(value.left(40))
                          .arg(link::kHighestPort));
        return std::nullopt;
    }
    // A Failure from portSettingFor becomes a parser refusal prefixed with "--port: ", so the
    // caller sees nullopt and reads the exit code from the parser.
    try {
        return link::portSettingFor(value, settings);
    } catch (const text::Failure &failure) {
        parser.refuse(QStringLiteral("--port: ") + failure.message());
        return std::nullopt;
    }
}

std::optional<link::PortSetting> parseWithPort(CommandParser &parser, const QStringList &arguments,
                                               const QCommandLineOption &option)
{
    if (!parser.parse(arguments))
        return std::nullopt;
    const std::optional<link::PortSetting> port = portInUse(parser, option);
    // The port report is skipped on failure or when verbosity is below 0.
    if (!port || parser.verbosity() < 0)
        return port;
    // The source is named in order of precedence: the settings file when --port is absent, then
    // device path, then COM number.
    const QString how = !parser.isSet(option) ? QStringLiteral("from the setting in ") + port->settingsFile
        : port->givenAsDevice                 ? QStringLiteral("--port taken as a device path")
                                              : QStringLiteral("--port taken as a COM port number");
    TerminalOutput(STDERR_FILENO).write(TerminalOutput::lineBytes(QStringLiteral("Port: %1, %2").arg(port->label(), how)));
    return port;
}

// Each open failure the link recorded gets specific advice. Only the Other case includes the
// outcome's reason text.
QString portNotOpened(const link::PortSetting &port, const link::HandheldLink &link, const exchanges::OutcomeReason &ended)
{
    switch (link.lastOpenFailure()) {
    case link::HandheldLink::OpenFailure::InUse:
        return QStringLiteral("%1 is in use by another program; end that program or wait until it lets the port go, then "
                              "try again")
            .arg(port.label());
    case link::HandheldLink::OpenFailure::NotPermitted:
        return QStringLiteral("no permission to open %1; add your user to the dialout group and log in again").arg(port.label());
    case link::HandheldLink::OpenFailure::Other:
        return QStringLiteral("cannot open %1 (%2); check the cable, and 'lmrk-cli ports' lists the serial ports that exist")
            .arg(port.label(), ended.reason);
    // None and Missing fall through to the general message, which carries no reason text.
    case link::HandheldLink::OpenFailure::None:
    case link::HandheldLink::OpenFailure::Missing:
        break;
    }
    return QStringLiteral("cannot open %1; check the cable, and 'lmrk-cli ports' lists the serial ports that exist")
        .arg(port.label());
}

} // namespace lmrk::cli
