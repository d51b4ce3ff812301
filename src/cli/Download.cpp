#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "ExportOutcome.h"
#include "OutputFiles.h"
#include "StatisticsOutput.h"
#include "StopSignals.h"
#include "TerminalHost.h"
#include "ArchiveWork.h"
#include "session/RunToEnd.h"
#include "session/Session.h"
#include "link/HandheldLink.h"
#include "link/PortSetting.h"
#include "settings/Settings.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <unistd.h>

namespace lmrk::cli {

using exchanges::DownloadRecord;
using exchanges::Outcome;

namespace {

// True when nothing of a listing arrived, also when a stop came before it: the outputs
// have nothing to hold, and files that exist are left as they were.
bool nothingArrived(const DownloadRecord &record)
{
    return record.ended.nothingArrived()
        || (record.ended.outcome == Outcome::Interrupted && record.kind == DownloadRecord::Kind::None);
}

// The closing message of a download that did not end well, in terminal words; empty
// when it did.
QString shortfall(const exchanges::OutcomeReason &ended, bool nothing, const link::PortSetting &port,
                  const link::HandheldLink &link)
{
    switch (ended.outcome) {
    case Outcome::Complete:
    case Outcome::NoDataStored:
        return {};
    case Outcome::PortNotOpened:
        return portNotOpened(port, link, ended);
    case Outcome::NoAnswer:
        return QStringLiteral("the LoftReader did not answer on %1").arg(port.label());
    case Outcome::NoListing:
        if (!ended.reason.isEmpty())
            return QStringLiteral("no listing came on %1: %2").arg(port.label(), ended.reason);
        return QStringLiteral("the LoftReader sent no listing on %1").arg(port.label());
    case Outcome::CutShort:
        return QStringLiteral("the download was cut short (%1); what arrived is kept").arg(ended.reason);
    case Outcome::ContentFailure:
        return QStringLiteral("not all of the listing could be read (%1); what arrived is kept, a reading that could not "
                              "be read is left empty in a CSV")
            .arg(ended.reason);
    case Outcome::Interrupted:
        return nothing ? QStringLiteral("interrupted before the listing came")
                       : QStringLiteral("interrupted; what arrived is kept");
    case Outcome::StillSending:
        return ended.reason;
    }
    Q_UNREACHABLE();
}

QString counted(qsizetype count, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(QLocale().toString(count), count == 1 ? one : many);
}

// What came, for the terminal: "Downloaded 2 files, 6 entries: Complete".
QString downloadSummary(const DownloadRecord &record, const store::LogStore &store)
{
    if (record.ended.outcome == Outcome::NoDataStored)
        return QStringLiteral("No data stored in the LoftReader.");
    if (nothingArrived(record))
        return QStringLiteral("Nothing downloaded.");
    if (record.kind == DownloadRecord::Kind::Debug)
        return QStringLiteral("Downloaded the debug listing: ") + exchanges::outcomeText(record.ended);
    return QStringLiteral("Downloaded %1, %2: %3")
        .arg(counted(store.FilesDownloaded, QStringLiteral("file"), QStringLiteral("files")),
             counted(store.entryTotal(), QStringLiteral("entry"), QStringLiteral("entries")),
             exchanges::outcomeText(record.ended));
}

// Where the download is kept: "stored" in the archive, "waiting" in its journal on this
// PC for the archive, "refused" by the team archive (kept in this PC's archive), "lost"
// when neither holds it whole; empty when nothing was to be kept (no listing, or the
// archive is off).
QString archiveState(const session::Session::Download &done)
{
    if (done.archivedAs)
        return QStringLiteral("stored");
    if (done.archiveRefused)
        return QStringLiteral("refused");
    if (done.archiveFailed)
        return done.journalFailed ? QStringLiteral("lost") : QStringLiteral("waiting");
    return {};
}

// What became of the automatic export, for scripts: the files written, those that wait
// on this PC, those lost; each by its path (where it is to go, for those not written).
QJsonObject exportJson(const session::AutoExported &exported)
{
    return {{QStringLiteral("written"), QJsonArray::fromStringList(exported.written)},
            {QStringLiteral("waiting"), QJsonArray::fromStringList(exported.waiting)},
            {QStringLiteral("failed"), QJsonArray::fromStringList(exported.failed)}};
}

// The run for scripts, as `download --json` prints it on standard output. It started when
// the port opened and ended when the line closed; one whose port did not open, when it was
// `tried` and now. "files" counts the files; "fileStatistics" holds the statistics of each,
// as `archive stats --json` gives them under "files"; "export" is exportJson().
QByteArray downloadJson(const DownloadRecord &record, const store::LogStore &store, const exchanges::OutcomeReason &ended,
                        int exitCode, const QStringList &written, std::optional<qint64> archivedAs, const QString &archiveState,
                        const QDateTime &tried, const session::AutoExported &exported, const analysis::Limits &limits)
{
    const QDateTime startedAt = record.startedUtc.isValid() ? record.startedUtc : tried;
    const QDateTime endedAt = record.endedUtc.isValid() ? record.endedUtc : QDateTime::currentDateTimeUtc();
    const QJsonObject object{{QStringLiteral("outcome"), exchanges::outcomeKey(ended.outcome)},
                             {QStringLiteral("outcomeText"), exchanges::outcomeText(ended)},
                             {QStringLiteral("exitCode"), exitCode},
                             {QStringLiteral("serial"), record.serial.isEmpty() ? QJsonValue() : QJsonValue(record.serial)},
                             {QStringLiteral("port"), record.port},
                             {QStringLiteral("files"), store.FilesDownloaded},
                             {QStringLiteral("entries"), store.entryTotal()},
                             {QStringLiteral("outputs"), QJsonArray::fromStringList(written)},
                             {QStringLiteral("archiveId"), archivedAs ? QJsonValue(*archivedAs) : QJsonValue()},
                             {QStringLiteral("archive"), archiveState.isEmpty() ? QJsonValue() : QJsonValue(archiveState)},
                             {QStringLiteral("started"), startedAt.toUTC().toString(Qt::ISODate)},
                             {QStringLiteral("ended"), endedAt.toUTC().toString(Qt::ISODate)},
                             {QStringLiteral("seconds"), double(startedAt.msecsTo(endedAt)) / 1000},
                             {QStringLiteral("export"), exportJson(exported)},
                             {QStringLiteral("fileStatistics"),
                              statisticsJson(analysis::downloadStatistics(store, limits))}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Writes the files asked for and names each; a failure's message is shown.
OutputFiles::Written writeOutputs(const OutputFiles &outputs, TerminalHost &host)
{
    const OutputFiles::Written written = outputs.write();
    for (const QString &path : written.paths)
        host.summary(QStringLiteral("Written: ") + path);
    for (const QString &failure : written.failures)
        host.message(failure);
    return written;
}

} // namespace

int download(const QStringList &arguments)
{
    const QCommandLineOption port = portOption();
    const QCommandLineOption noArchive(QStringLiteral("no-archive"),
                                       QStringLiteral("Keep this download out of the archive (it is kept by default, as "
                                                      "the window keeps every download)."));
    const QCommandLineOption noExport(QStringLiteral("no-export"),
                                      QStringLiteral("Skip the automatic export that the settings group Export asks for, "
                                                     "for this run only."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("When the download is over, print a summary in JSON on standard output."));
    CommandParser parser(QStringLiteral("download"), QStringLiteral("[options]"),
                         QStringLiteral("Downloads the data logs of the LoftReader and keeps the download in the archive. "
                                        "Status lines and progress go to standard error."),
                         QList<QCommandLineOption>{port} + OutputFiles::options() + QList<QCommandLineOption>{noArchive, noExport, json});
    const std::optional<link::PortSetting> portSetting = parseWithPort(parser, arguments, port);
    if (!portSetting)
        return parser.exitCode();

    const TerminalOutput errors(STDERR_FILENO);
    TerminalHost host(errors, parser.verbosity());
    store::LogStore store;
    QString serial;
    const OutputFiles outputs(parser, store, host.clipboard(), serial);
    if (outputs.toStandardOutput() + (parser.isSet(json) ? 1 : 0) > 1) {
        parser.refuse(QStringLiteral("only one output can go to standard output: give '-' once, or --json"));
        return parser.exitCode();
    }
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
    session::Session session(store, link, host);
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::stopRequested, &session,
                     [&session](const QString &signal) { session.requestStop(QStringLiteral("Stopped by ") + signal); });
    // The files are written before the archive is tried: they hold what arrived whatever
    // becomes of the archive.
    OutputFiles::Written written;
    const QDateTime tried = QDateTime::currentDateTimeUtc();
    const session::Session::Download done = *session::runToEnd(session.download(
        parser.isSet(noArchive) ? session::Session::Archiving::Skip : session::Session::Archiving::Keep,
        parser.isSet(noExport) ? session::Session::Exporting::Skip : session::Session::Exporting::Automatic,
        [&](const DownloadRecord &record) {
            host.endTransfer();
            serial = record.serial;
            host.summary(downloadSummary(record, store));
            // Files that exist are not replaced by outputs of nothing.
            if (!nothingArrived(record))
                written = writeOutputs(outputs, host);
        }));
    const bool outputsFailed = !written.failures.isEmpty();
    if (done.archivedAs)
        host.summary(QStringLiteral("Archived as download %1").arg(*done.archivedAs));
    for (const QString &path : done.exported.written)
        host.summary(QStringLiteral("Exported: ") + path);
    if (!done.exported.waiting.isEmpty())
        host.summary(QStringLiteral("Export: %1; %2 files wait on this PC and are written at the next download or by "
                                    "lmrk-cli archive sync")
                         .arg(done.exported.whyWaiting)
                         .arg(done.exported.waiting.size()));

    exchanges::OutcomeReason ended = done.record.ended;
    host.flush();
    // A stop that came while the files were written counts too.
    if (ended.outcome != Outcome::Interrupted && !stop.received().isEmpty())
        ended = {Outcome::Interrupted, QStringLiteral("Stopped by ") + stop.received()};

    const bool nothing = nothingArrived(done.record);
    QString why = shortfall(ended, nothing, *portSetting, link);
    if (nothing && !outputs.isEmpty())
        why += QStringLiteral("; the output files were left as they were");
    if (!why.isEmpty())
        host.message(why);
    int code = ended.outcome == Outcome::Interrupted ? stop.exitCode() : int(exitCodeFor(ended.outcome));
    const bool keptNowhere = done.archiveFailed && done.journalFailed && !done.archiveRefused;
    const bool keptOnlyHere = done.archiveRefused;
    const bool exportFailed = done.exported.needsAttention();
    if ((code == Done || code == NoAnswer || keptNowhere) && (outputsFailed || keptNowhere || keptOnlyHere || exportFailed)) {
        // The closing line is the one of the exit status.
        if (exportFailed && !outputsFailed && !keptNowhere)
            host.message(exportShortfall(done.exported));
        else if (outputsFailed)
            host.message(QStringLiteral("not every file was written (see above); choose another path or free the disk, then "
                                        "download again"));
        else if (keptOnlyHere)
            host.message(QStringLiteral("the team archive refused this download (see \"Archive:\" above); it is kept in this PC's "
                                        "archive, and lmrk-cli archive sync tries again once the role may store"));
        else
            host.message(QStringLiteral("no journal and no archive holds this download whole (see \"Archive:\" above): only the "
                                        "files written keep all of it; free the disk or make the data folder writable, then "
                                        "download again"));
        code = OutputNotWritten;
    }
    // A reader of standard output that went away ends the run quietly, once all is kept.
    if (code == Done && written.standardOutputClosed)
        code = OutputClosed;
    // An archive that could not be reached is the field's normal case: its "Archive:" line
    // says that the download waits, safe in its journal on this PC, and the run is done.
    if (parser.isSet(json)) {
        // The statistics count against the archive's limits; a run already stopped takes
        // none. The "Archive:" line has said what became of the archive: it stays the last.
        std::optional<archive::LimitsRead> limits;
        if (stop.received().isEmpty())
            limits = awaitLimits(stop, LimitsNotes::Unsaid);
        printOut(QString::fromUtf8(downloadJson(done.record, store, ended, code, written.paths, done.archivedAs,
                                                archiveState(done), tried, done.exported,
                                                limits ? limits->limitsFor(done.record.serial) : analysis::Limits{})));
    }
    return code;
}

} // namespace lmrk::cli
