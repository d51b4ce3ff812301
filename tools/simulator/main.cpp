// lmrk-sim: a LoftReader on a pseudo-terminal, for trying LMRK without an instrument.
#include "Listing.h"
#include "SimulatedInstrument.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

// Turns the command-line options into a SimScenario, starts the instrument, prints its device
// path, then waits for a stop signal before hanging up.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated LoftReader on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption linkOption(QStringLiteral("link"), QStringLiteral("Also publish the device as a symlink at <path>."), QStringLiteral("path"));
    const QCommandLineOption serialOption(QStringLiteral("serial"), QStringLiteral("Serial number to answer."), QStringLiteral("text"), QStringLiteral("LR-04711"));
    const QCommandLineOption listingOption(QStringLiteral("listing"), QStringLiteral("Answer \"=\" with the bytes of <file>."), QStringLiteral("file"));
    // This default only takes effect when neither --listing nor --debug is given.
    const QCommandLineOption generateOption(QStringLiteral("generate"), QStringLiteral("Answer \"=\" with <files>,<entries> generated."), QStringLiteral("files,entries"), QStringLiteral("3,10"));
    const QCommandLineOption debugOption(QStringLiteral("debug"), QStringLiteral("Answer \"=\" with a debug listing of <records>."), QStringLiteral("records"));
    const QCommandLineOption unpacedOption(QStringLiteral("unpaced"), QStringLiteral("Send as fast as the line takes it."));
    const QCommandLineOption burstOption(QStringLiteral("burst"), QStringLiteral("Bytes per write when paced."), QStringLiteral("bytes"), QStringLiteral("16"));
    const QCommandLineOption silentOption(QStringLiteral("silent-from"), QStringLiteral("Stop answering from listing line <k>."), QStringLiteral("k"));
    const QCommandLineOption hangUpOption(QStringLiteral("hangup-after"), QStringLiteral("Hang up after listing line <k>."), QStringLiteral("k"));
    const QCommandLineOption splitOption(QStringLiteral("split-crlf"), QStringLiteral("Write CR and LF separately."));
    const QCommandLineOption lineEndOption(QStringLiteral("line-end"), QStringLiteral("Line end of the listing: crlf, cr or lf."), QStringLiteral("end"), QStringLiteral("crlf"));
    const QCommandLineOption garbageOption(QStringLiteral("garbage"), QStringLiteral("Put a garbage line and an overlong line in the generated listing."));
    const QCommandLineOption silentAllOption(QStringLiteral("silent"), QStringLiteral("Answer nothing at all."));
    const QCommandLineOption rangeOption(QStringLiteral("out-of-range"), QStringLiteral("Put a reading beyond single precision in the generated listing."));
    const QCommandLineOption delayOption(QStringLiteral("answer-delay"), QStringLiteral("Wait <ms> before each answer."), QStringLiteral("ms"));
    parser.addOptions({linkOption, serialOption, listingOption, generateOption, debugOption, unpacedOption, burstOption,
                       silentOption, hangUpOption, splitOption, lineEndOption, garbageOption, rangeOption, silentAllOption,
                       delayOption});
    parser.process(app);

    SimScenario scenario;
    scenario.serial = parser.value(serialOption).toLatin1();
    // --listing wins over --debug, which wins over --generate; --garbage and --out-of-range only
    // affect a generated listing.
    if (parser.isSet(listingOption)) {
        QFile file(parser.value(listingOption));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "lmrk-sim: cannot read %s\n", qPrintable(file.fileName()));
            return 2;
        }
        scenario.listing = file.readAll();
    } else if (parser.isSet(debugOption)) {
        scenario.listing = listing::debug(parser.value(debugOption).toInt());
    } else {
        // Missing or non-numeric parts become 0 through toInt, so "4" gives four files with no
        // entries.
        const QStringList sizes = parser.value(generateOption).split(QLatin1Char(','));
        listing::DatalogOptions options;
        options.files = sizes.value(0).toInt();
        options.entriesPerFile = sizes.value(1).toInt();
        options.garbage = parser.isSet(garbageOption);
        options.outOfRange = parser.isSet(rangeOption);
        scenario.listing = listing::datalog(options);
    }
    // The conversion runs after the listing is chosen, so it applies to a file listing too, but it
    // only replaces CR LF pairs. Any value other than cr or lf leaves the listing unchanged.
    const QString lineEnd = parser.value(lineEndOption);
    if (lineEnd == QLatin1String("cr"))
        scenario.listing = listing::withLineEnds(scenario.listing, "\r");
    else if (lineEnd == QLatin1String("lf"))
        scenario.listing = listing::withLineEnds(scenario.listing, "\n");
    scenario.paced = !parser.isSet(unpacedOption);
    // A zero or non-numeric value becomes 0 here; when paced, the instrument still sends at least
    // one byte per write.
    scenario.burst = parser.value(burstOption).toInt();
    // Unset options give an empty value and so 0, which means never, as in SimScenario's defaults.
    scenario.silentFromLine = parser.value(silentOption).toInt();
    scenario.hangUpAfterLine = parser.value(hangUpOption).toInt();
    scenario.splitCrLf = parser.isSet(splitOption);
    scenario.silent = parser.isSet(silentAllOption);
    scenario.answerDelayMs = parser.value(delayOption).toInt();

    // The signals are blocked before the instrument starts its thread, so that thread inherits the
    // mask. The signals then stay pending until sigwait below takes them, instead of ending the
    // process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimulatedInstrument instrument(scenario);
    const QString link = parser.value(linkOption);
    if (!link.isEmpty()) {
        // Anything already at the link path is removed first, because QFile::link fails when the
        // name exists.
        QFile::remove(link);
        if (!QFile::link(instrument.devicePath(), link)) {
            std::fprintf(stderr, "lmrk-sim: cannot create the link %s\n", qPrintable(link));
            // Returning here destroys the instrument, and its destructor stops the thread and
            // hangs up.
            return 2;
        }
    }
    // Flushing makes the path visible at once to a script reading stdout through a pipe, where
    // output would otherwise stay buffered.
    std::printf("%s\n", qPrintable(instrument.devicePath()));
    std::fflush(stdout);

    int signal = 0;
    // Blocks until SIGINT, SIGTERM or SIGHUP arrives. Stopping hangs up the master before the link
    // is removed.
    sigwait(&stopSignals, &signal);
    instrument.stop();
    if (!link.isEmpty())
        QFile::remove(link);
    return 0;
}
