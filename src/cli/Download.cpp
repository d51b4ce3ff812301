#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "OutputFiles.h"
#include "StopSignals.h"
#include "TerminalHost.h"
#include "archive/Archive.h"
#include "archive/ArchiveSettings.h"
#include "archive/KeepDownload.h"
#include "exchanges/DatalogDownload.h"
#include "link/HandheldLink.h"
#include "link/PortSetting.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <QLocale>

#include <unistd.h>

namespace lmrk::cli {

using exchanges::DownloadRecord;

namespace {

// The instrument answered "=" with an announcement of no data: a download that is done.
bool noDataStored(const DownloadRecord &record)
{
    return record.kind == DownloadRecord::Kind::None && !record.rawLines.isEmpty()
        && record.rawLines.constLast().contains(QStringLiteral("Printing datalog with"));
}

// Why the instrument's side of a download did not end well; empty when it did.
QString shortfall(const DownloadRecord &record, const link::PortSetting &port)
{
    if (record.kind == DownloadRecord::Kind::None && !noDataStored(record))
        return record.rawLines.isEmpty() ? QStringLiteral("the LoftReader did not answer on %1").arg(port.label())
                                         : QStringLiteral("the LoftReader sent no listing on %1").arg(port.label());
    if (!record.complete())
        return QStringLiteral("the download was cut short (%1); what arrived is kept").arg(record.cutBy);
    return {};
}

QString counted(qsizetype count, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(QLocale().toString(count), count == 1 ? one : many);
}

// What came, for the terminal: "Downloaded 2 files, 6 entries: Complete".
QString downloadSummary(const DownloadRecord &record, const store::LogStore &store)
{
    if (noDataStored(record))
        return QStringLiteral("No data stored in the LoftReader.");
    if (record.kind == DownloadRecord::Kind::None)
        return QStringLiteral("Nothing downloaded.");
    if (record.kind == DownloadRecord::Kind::Debug)
        return QStringLiteral("Downloaded the debug listing: ") + archive::outcomeText(record);
    qsizetype entries = 0;
    for (qsizetype slot = 1; slot <= store.FilesDownloaded && slot < qsizetype(store.LogFiles.size()); ++slot)
        entries += store.LogFiles[slot].entryCount();
    return QStringLiteral("Downloaded %1, %2: %3")
        .arg(counted(store.FilesDownloaded, QStringLiteral("file"), QStringLiteral("files")),
             counted(entries, QStringLiteral("entry"), QStringLiteral("entries")), archive::outcomeText(record));
}

// Keeps a download that brought a listing in the archive the settings name; false when
// that was asked for and failed (the host has been told why).
bool archived(const DownloadRecord &record, const store::LogStore &store, TerminalHost &host)
{
    if (record.kind == DownloadRecord::Kind::None || !archive::ArchiveSettings::fromUserSettings().enabled)
        return true;
    const std::optional<qint64> id = archive::keepDownload(record, store, host);
    if (id)
        host.summary(QStringLiteral("Archived as download %1").arg(*id));
    return id.has_value();
}

} // namespace

int download(const QStringList &arguments)
{
    const QCommandLineOption port = portOption();
    const QCommandLineOption noArchive(QStringLiteral("no-archive"),
                                       QStringLiteral("Keep this download out of the archive (it is kept by default, as "
                                                      "the window keeps every download)."));
    CommandParser parser(QStringLiteral("download"), QStringLiteral("[options]"),
                         QStringLiteral("Downloads the data logs of the LoftReader and keeps the download in the archive. "
                                        "Status lines and progress go to standard error."),
                         QList<QCommandLineOption>{port} + OutputFiles::options() + QList<QCommandLineOption>{noArchive});
    const std::optional<link::PortSetting> portSetting = parseWithPort(parser, arguments, port);
    if (!portSetting)
        return parser.exitCode();

    const TerminalOutput errors(STDERR_FILENO);
    TerminalHost host(errors, parser.verbosity());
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
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::stopRequested, &link,
                     [&link](const QString &signal) { link.interrupt(QStringLiteral("Stopped by ") + signal); });
    const DownloadRecord record = exchanges::readDatalogs(store, link, host);
    host.endTransfer();
    serialReply = record.serial;
    if (!record.startedUtc.isValid() && !record.interrupted) {
        host.message(portNotOpened(*portSetting));
        return PortNotOpened;
    }

    host.summary(downloadSummary(record, store));
    const bool kept = parser.isSet(noArchive) || archived(record, store, host);
    const OutputFiles::Written written = outputs.write();
    for (const QString &path : written.paths)
        host.summary(QStringLiteral("Written: ") + path);
    for (const QString &failure : written.failures)
        host.message(failure);
    host.flush();

    // A stop that came while the files were written counts too.
    if (!stop.received().isEmpty()) {
        host.message(QStringLiteral("interrupted; what arrived is kept"));
        return Interrupted;
    }
    // The closing line is the one of the exit status: the output's or the archive's
    // failure outranks the instrument's.
    const QString why = shortfall(record, *portSetting);
    const bool outputFailed = !written.failures.isEmpty() || !kept;
    if (!why.isEmpty() && outputFailed)
        host.AddStatus(QStringLiteral("Also: ") + why);
    if (!written.failures.isEmpty()) {
        host.message(QStringLiteral("not every file was written (see above); choose another path or free the disk, "
                                    "then download again"));
        return OutputNotWritten;
    }
    if (!kept) {
        host.message(QStringLiteral("the archive did not keep this download (see \"Archive:\" above); the files asked "
                                    "for are written; check the archive settings, or give --no-archive"));
        return OutputNotWritten;
    }
    if (!why.isEmpty())
        host.message(why);
    return why.isEmpty() ? Done : NoAnswer;
}

} // namespace lmrk::cli
