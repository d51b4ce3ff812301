#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "OutputFiles.h"
#include "StopSignals.h"
#include "TerminalHost.h"
#include "exchanges/Session.h"
#include "link/HandheldLink.h"
#include "link/PortSetting.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <unistd.h>

namespace lmrk::cli {

using exchanges::DownloadRecord;
using exchanges::Outcome;

namespace {

// The closing message of a download that did not end well, in terminal words; empty
// when it did.
QString shortfall(const exchanges::OutcomeReason &ended, const link::PortSetting &port)
{
    switch (ended.outcome) {
    case Outcome::Complete:
    case Outcome::NoDataStored:
        return {};
    case Outcome::PortNotOpened:
        return portNotOpened(port);
    case Outcome::NoAnswer:
        return QStringLiteral("the LoftReader did not answer on %1").arg(port.label());
    case Outcome::NoListing:
        return QStringLiteral("the LoftReader sent no listing on %1").arg(port.label());
    case Outcome::CutShort:
        return QStringLiteral("the download was cut short (%1); what arrived is kept").arg(ended.reason);
    case Outcome::ContentFailure:
        return QStringLiteral("the listing could not be read (%1); what arrived is kept").arg(ended.reason);
    case Outcome::Interrupted:
        return QStringLiteral("interrupted; what arrived is kept");
    }
    Q_UNREACHABLE();
}

// Writes the files asked for and names each; false when one could not be written (its
// message shown).
bool writeOutputs(const OutputFiles &outputs, TerminalHost &host)
{
    const OutputFiles::Written written = outputs.write();
    for (const QString &path : written.paths)
        host.AddStatus(QStringLiteral("Written: ") + path);
    for (const QString &failure : written.failures)
        host.message(failure);
    return written.failures.isEmpty();
}

} // namespace

int download(const QStringList &arguments)
{
    const QCommandLineOption port = portOption();
    const QCommandLineOption noArchive(QStringLiteral("no-archive"),
                                       QStringLiteral("Keep this download out of the archive (it is kept by default, as "
                                                      "the window keeps every download)."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Show only errors: no status lines, no progress."));
    CommandParser parser(QStringLiteral("download"), QStringLiteral("[options]"),
                         QStringLiteral("Downloads the data logs of the LoftReader, as \"Read Datalog(s)\" does, and keeps "
                                        "the download in the archive. Status lines and progress go to standard error."),
                         QList<QCommandLineOption>{port} + OutputFiles::options() + QList<QCommandLineOption>{noArchive, quiet});
    const std::optional<link::PortSetting> portSetting = parseWithPort(parser, arguments, port);
    if (!portSetting)
        return parser.exitCode();

    const TerminalOutput errors(STDERR_FILENO);
    TerminalHost host(errors, parser.isSet(quiet));
    store::LogStore store;
    QString serialReply;
    const OutputFiles outputs(parser, store, host.clipboard(), serialReply);
    // Tried before the instrument is asked: a mistyped folder should not cost a quarter
    // of an hour's download.
    try {
        outputs.check();
    } catch (const text::Failure &failure) {
        host.message(failure.message());
        return OutputNotWritten;
    }

    link::HandheldLink link(host);
    link.setPort(*portSetting);
    exchanges::Session session(store, link, host);
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::stopRequested, &link,
                     [&link](const QString &signal) { link.interrupt(QStringLiteral("Stopped by ") + signal); });
    const exchanges::Session::Download done =
        *session.download(parser.isSet(noArchive) ? exchanges::Session::Archiving::Skip : exchanges::Session::Archiving::Keep);
    host.endTransfer();
    serialReply = done.record.serial;
    if (done.archivedAs)
        host.AddStatus(QStringLiteral("Archived as download %1").arg(*done.archivedAs));

    exchanges::OutcomeReason ended = done.record.ended;
    // Files that exist are not replaced by outputs of nothing.
    const bool outputsFailed = !ended.nothingArrived() && !writeOutputs(outputs, host);
    host.flush();
    // A stop that came while the files were written counts too.
    if (ended.outcome != Outcome::Interrupted && !stop.received().isEmpty())
        ended = {Outcome::Interrupted, QStringLiteral("Stopped by ") + stop.received()};

    QString why = shortfall(ended, *portSetting);
    if (ended.nothingArrived() && !outputs.isEmpty())
        why += QStringLiteral("; the output files were left as they were");
    if (!why.isEmpty())
        host.message(why);
    const ExitCode code = exitCodeFor(ended.outcome);
    if ((code == Done || code == NoAnswer) && (outputsFailed || done.archiveFailed))
        return OutputNotWritten;
    return code;
}

} // namespace lmrk::cli
