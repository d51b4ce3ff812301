/*
 * Implements the watch command. It reads the options and resolves which ports to watch: those
 * given with --port, the port in the saved settings, or everything under /dev with --all. It then
 * runs an event loop in which a PortWatcher reports ports as they appear and go. Each device,
 * keyed by its identity, gets one WatchedPort, whatever names lead to it, and downloads run under
 * its first name. A stop signal cuts the watcher off and passes the signal to every port. The loop
 * ends once no download runs, and the exit code comes from StopSignals.
 */
#include "CommandParser.h"
#include "Commands.h"
#include "StopSignals.h"
#include "WatchedPort.h"
#include "link/PortSetting.h"
#include "ports/PortWatcher.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>

namespace lmrk::cli {

namespace {

using std::chrono::milliseconds;

// "90s", "30min", "2h", "1d"; nullopt for anything else or for no time at all.
std::optional<milliseconds> parseDuration(const QString &text)
{
    // Anchored, so "90 s" and "1h30m" are refused. At most nine digits keeps the product in
    // qint64: 999999999 days is about 8.6e16 ms.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})(ms|s|m|min|h|d)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 count = match.captured(1).toLongLong();
    const QString unit = match.captured(2);
    // Both "m" and "min" fall through to minutes: "30min" gives 30 × 60000 = 1800000 ms.
    const qint64 unitMs = unit == QLatin1String("ms") ? 1
        : unit == QLatin1String("s")                  ? 1000
        : unit == QLatin1String("h")                  ? 3600 * 1000
        : unit == QLatin1String("d")                  ? 24 * 3600 * 1000
                                                      : 60 * 1000;
    // "0s" is refused like a malformed duration, so --every never asks for a zero wait.
    if (count == 0)
        return std::nullopt;
    return milliseconds(count * unitMs);
}

// The waits, each from its environment variable where a test sets it (in milliseconds).
WatchTiming timingFromEnvironment()
{
    WatchTiming timing;
    const auto take = [](const char *name, milliseconds &wait) {
        bool ok = false;
        // When the variable is unset or not an integer, `ok` is false; a negative value is also
        // ignored, so WatchTiming's default stays.
        const int value = qEnvironmentVariableIntValue(name, &ok);
        if (ok && value >= 0)
            wait = milliseconds(value);
    };
    take("LMRK_WATCH_SETTLE_MS", timing.settle);
    take("LMRK_WATCH_LOOK_MS", timing.lookInterval);
    take("LMRK_WATCH_RETRY_MS", timing.retry);
    take("LMRK_WATCH_RETRY_MAX_MS", timing.retryMax);
    return timing;
}

} // namespace

int watch(const QStringList &arguments)
{
    const QCommandLineOption port = portOption();
    const QCommandLineOption all(QStringLiteral("all"),
                                 QStringLiteral("Watch every serial port of this computer, those plugged in later "
                                                "included. Each is asked: use it where only LoftReaders hang on the "
                                                "serial ports."));
    const QCommandLineOption every(QStringLiteral("every"),
                                   QStringLiteral("Download again each time this has passed while the port stays (90s, "
                                                  "30min, 2h, 1d). Default: only when it is plugged in anew."),
                                   QStringLiteral("DURATION"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print each download's summary on standard output, one JSON object a line."));
    CommandParser parser(
        QStringLiteral("watch"), QStringLiteral("[options]"),
        QStringLiteral("Waits for LoftReaders and downloads each as 'download' does when its port appears (a USB adapter "
                       "plugged in, a device path or link made) or is there at the start; then again only once it has "
                       "gone and appeared anew. Several ports are downloaded at once. Give --port once for each port to "
                       "watch; without --port and --all, the port set in LMRK's settings is watched. Runs until SIGINT, "
                       "SIGTERM or SIGHUP; a download under way then keeps what arrived. Lines on standard error carry "
                       "the date and time."),
        {port, all, every, json});
    // Lets --port be given several times; each value is one port to watch.
    parser.allowRepeats(port);
    if (!parser.parse(arguments))
        return parser.exitCode();
    if (parser.isSet(port) && parser.isSet(all)) {
        parser.refuse(QStringLiteral("give --port or --all, not both"));
        return parser.exitCode();
    }
    WatchTiming timing = timingFromEnvironment();
    if (parser.isSet(every)) {
        timing.every = parseDuration(parser.value(every));
        if (!timing.every) {
            parser.refuse(QStringLiteral("--every '%1' is no duration; give a number and a unit: 90s, 30min, 2h, 1d")
                              .arg(parser.value(every).left(40)));
            return parser.exitCode();
        }
    }
    QStringList devices;
    if (!parser.isSet(all)) {
        const QStringList values = parser.values(port);
        // Without --port, a single empty value stands for the port in the saved settings.
        for (const QString &value : values.isEmpty() ? QStringList{QString()} : values) {
            const std::optional<link::PortSetting> setting =
                value.isEmpty() ? link::loadPortSetting(settings::UserSettings()) : portGiven(parser, value);
            // A setting that cannot be had ends the command with the parser's exit code.
            if (!setting)
                return parser.exitCode();
            // Made absolute so that two spellings of one path are kept once. Links to one device
            // are merged later by identity.
            const QString device = QFileInfo(setting->device).absoluteFilePath();
            if (!devices.contains(device))
                devices << device;
        }
    }

    const WatchLog log(parser.verbosity());
    const ports::SystemPorts systemPorts;
    // With --all, the folder /dev is followed through SystemPorts; otherwise only the listed
    // device paths are followed.
    ports::PortWatcher watcher = parser.isSet(all) ? ports::PortWatcher(systemPorts, {QStringLiteral("/dev")})
                                                   : ports::PortWatcher(devices);
    watcher.setTiming(timing.settle, timing.lookInterval);
    // A download says no more than watch is asked to: by default its failures only.
    const int downloadVerbosity = std::max(parser.verbosity() - 1, -1);
    QEventLoop loop;
    StopSignals stop;
    // One device is watched once, whatever names lead to it (a by-id link and
    // /dev/ttyUSB0): opened under two names at once, neither download would get the listing.
    struct Device
    {
        std::unique_ptr<WatchedPort> port;
        QStringList names; // those that are there now, the first it is downloaded under
    };
    std::map<QString, Device> watched;     // by ports::deviceIdentity()
    std::map<QString, QString> identities; // of each name there now
    // Does nothing until a stop has been received. After that it quits the loop only when no
    // watched port has a download running. It is called at the stop and after every download ends.
    const auto quitWhenIdle = [&] {
        if (stop.received().isEmpty())
            return;
        for (const auto &[identity, device] : watched) {
            if (device.port->downloading())
                return;
        }
        loop.quit();
    };
    QObject::connect(&watcher, &ports::PortWatcher::appeared, &loop, [&](const ports::PortInfo &found) {
        const QString identity = ports::deviceIdentity(found.systemLocation);
        identities[found.systemLocation] = identity;
        // operator[] creates the entry on the first sight of an identity, and the WatchedPort is
        // made for it here.
        Device &device = watched[identity];
        if (!device.port) {
            device.port = std::make_unique<WatchedPort>(found, log, timing, downloadVerbosity, parser.isSet(json));
            QObject::connect(device.port.get(), &WatchedPort::downloadEnded, &loop, quitWhenIdle);
        }
        // Taken before this name is added, so a second name for a device already present is only
        // logged. The port is told only when its first name appears, including after all its names
        // went.
        const bool there = !device.names.isEmpty();
        if (!device.names.contains(found.systemLocation))
            device.names << found.systemLocation;
        if (there) {
            log.info(device.names.constFirst(), QStringLiteral("also named %1: one device, downloaded once")
                                                    .arg(device.names.mid(1).join(QStringLiteral(", "))));
            return;
        }
        device.port->appeared(found);
    });
    QObject::connect(&watcher, &ports::PortWatcher::gone, &loop, [&](const ports::PortInfo &went) {
        const auto known = identities.find(went.systemLocation);
        // A name that was never recorded as appeared is ignored.
        if (known == identities.end())
            return;
        // Every identity in `identities` was put into `watched` by the appeared handler, so at()
        // finds it.
        Device &device = watched.at(known->second);
        identities.erase(known);
        device.names.removeAll(went.systemLocation);
        // The port hears it is gone only when its last name goes.
        if (device.names.isEmpty())
            device.port->gone();
        else
            log.info(went.systemLocation, QStringLiteral("gone; the device is still there as %1").arg(device.names.join(QStringLiteral(", "))));
    });
    QObject::connect(&stop, &StopSignals::stopRequested, &loop, [&](const QString &signalName) {
        // Drops every watcher connection whose context is the loop, so no port appears or goes
        // after a stop.
        watcher.disconnect(&loop);
        // The exit code is read as 128 plus the signal's number, so a code of 130 passes 2 on to
        // the downloads.
        const int number = stop.exitCode() - 128;
        for (const auto &[identity, device] : watched) {
            if (device.port->downloading())
                log.info(device.port->name(), QStringLiteral("stopped by %1 while downloading; what arrived is kept").arg(signalName));
            device.port->stop(number);
        }
        // With no download running, the loop ends at once; otherwise the last downloadEnded ends
        // it.
        quitWhenIdle();
    });

    log.info({}, parser.isSet(all) ? QStringLiteral("watching every serial port")
                                   : QStringLiteral("watching ") + devices.join(QStringLiteral(", ")));
    // start() returns the folders it could not follow. Each is logged whatever the verbosity, and
    // watching goes on without them.
    for (const QString &folder : watcher.start())
        log.always({}, QStringLiteral("changes in %1 cannot be followed (the system's limit of watched folders is "
                                      "reached?): ports there are not seen coming and going")
                           .arg(folder));
    loop.exec();
    printError(QStringLiteral("watch: stopped by %1").arg(stop.received()));
    // The loop ends only through quitWhenIdle, which needs a stop, so the code is always the
    // stop's.
    return stop.exitCode();
}

} // namespace lmrk::cli
