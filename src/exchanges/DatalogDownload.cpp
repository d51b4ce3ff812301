#include "DatalogDownload.h"

#include "CleanLine.h"
#include "DebugDownload.h"
#include "DownloadGuard.h"
#include "ExchangesLog.h"
#include "ExchangeHost.h"
#include "ListingFields.h"
#include "ListingLines.h"
#include "store/LogStore.h"
#include "text/TextRules.h"

#include <QScopeGuard>

namespace lmrk::exchanges {

using namespace lmrk::text;
using link::HandheldLink;
using store::LogEntry;
using store::LogFile;
using store::LogStore;

namespace {

void readFileHeader(const QString &line, LogStore &store, HandheldLink &link, DownloadGuard &guard)
{
    LogFile &file = store.addFile();
    guard([&] { file.FileNr = fileNumber(line); });
    QString dateLine;
    guard([&] { dateLine = link.gets(300, link::ReplyRole::DateLine); });
    file.LoggedOn = loggedOn(dateLine);
}

void readEntry(const QString &line, LogStore &store, DownloadGuard &guard)
{
    LogEntry &entry = store.addEntry();
    entry.Stamp = entryStamp(line);
    guard([&] { entry.Reading = entryReading(line); });
    guard([&] { entry.Nr = entryNr(line); });
}

// The datalog listing. An announced count that cannot be read is a content failure, but
// the listing is read all the same: its end is a line of its own, and nothing that
// arrives is lost. Returns false when the download ends here (no data stored).
bool readDatalogListing(QString &line, DownloadRecord &record, LogStore &store, HandheldLink &link, ExchangeHost &host,
                        DataLists &lists, DownloadGuard &guard)
{
    qint16 announced = 0;
    const bool counted = guard([&] { announced = datalogCount(line); });
    store.AnnouncedLines = announced;
    record.announced = announced;
    if (!counted) {
        record.ended = {Outcome::ContentFailure, guard.lastFailure()};
    } else if (announced == 0) {
        link.close();
        host.AddStatus(QStringLiteral("No Data stored in LoftReader"));
        host.ScrollStatus();
        record.ended = {Outcome::NoDataStored, {}};
        return false;
    } else {
        host.AddStatus(QStringLiteral("Retrieving %1 lines of data").arg(decimal(announced)), link::StatusKind::Progress);
        host.ScrollStatus();
    }
    host.setProgressMax(announced, ProgressUnit::Lines);

    ListingLines lines(link, host, guard);
    while (!contains(line, QStringLiteral("Datalog end"))) {
        if (!lines.next(line))
            break;
        if (contains(line, QStringLiteral("Datalog ends")))
            break;
        if (line.isEmpty())
            continue;
        host.advanceProgress();
        if (contains(line, QStringLiteral("Log File nr:")))
            readFileHeader(line, store, link, guard);
        else
            readEntry(line, store, guard);
    }
    lists.Update_Datalogs();
    host.AddStatus(host.filesDownloadedLine(store.FilesDownloaded));
    host.ScrollStatus();
    return true;
}

// The serial number from what fits a 10-character read of the "%SER" reply, cleaned of
// its line end and padding. A longer reply is read to its end, so that its rest is not
// taken for the answer to "=".
QString readSerial(HandheldLink &link, ExchangeHost &host, DownloadGuard &guard)
{
    QString reply;
    guard([&] { link.sendCommand(QStringLiteral("%SER")); });
    guard([&] { reply = link.gets(10, link::ReplyRole::Serial); });
    refuseListingLine(reply);
    const QString serial = serialNumber(reply);
    host.showSerial(serial);
    if (link.isOpen() && link.lastReplyCut())
        guard([&] { link.gets(300, link::ReplyRole::SerialRest); });
    return serial;
}

// Serial number, announcement and listing on the open line; "Ready" when it got through.
void readOpenLine(DownloadRecord &record, LogStore &store, HandheldLink &link, ExchangeHost &host, DataLists &lists,
                  DownloadGuard &guard)
{
    record.serial = readSerial(link, host, guard);

    QString line;
    guard([&] { link.sendCommand(QStringLiteral("=")); });
    guard([&] { line = link.gets(100, link::ReplyRole::Announcement); });
    if (!contains(line, QStringLiteral("Printing datalog with")) && !contains(line, QStringLiteral("Printing debug data with")))
        refuseListingLine(line);

    if (contains(line, QStringLiteral("Printing datalog with"))) {
        record.kind = DownloadRecord::Kind::Datalog;
        if (!readDatalogListing(line, record, store, link, host, lists, guard)) {
            record.kind = DownloadRecord::Kind::None;
            return;
        }
    }
    if (contains(line, QStringLiteral("Printing debug data with"))) {
        record.kind = DownloadRecord::Kind::Debug;
        if (!readDebugListing(line, store, link, host, guard))
            record.ended = {Outcome::ContentFailure, guard.lastFailure()};
        record.announced = store.debugRecordCount();
    }

    link.close();
    host.AddStatus(QStringLiteral("Ready"));
}

// How the download ended, once the line is closed. An outcome set on the way (no data,
// a content failure) stands unless the user or a signal ended the download.
OutcomeReason endOf(const DownloadRecord &record, const DownloadGuard &guard, const HandheldLink &link)
{
    if (link.interrupted())
        return {Outcome::Interrupted, guard.lineFailure()};
    if (record.ended.outcome == Outcome::NoDataStored || record.ended.outcome == Outcome::ContentFailure)
        return record.ended;
    if (record.kind == DownloadRecord::Kind::None)
        return {record.rawLines.isEmpty() ? Outcome::NoAnswer : Outcome::NoListing, guard.lineFailure()};
    if (!guard.lineFailure().isEmpty())
        return {Outcome::CutShort, guard.lineFailure()};
    return {Outcome::Complete, {}};
}

} // namespace

DownloadRecord readDatalogs(LogStore &store, HandheldLink &link, ExchangeHost &host, DataLists &lists)
{
    lists.Start_New_Data();
    store.reset();
    host.AddStatus(QStringLiteral("Reading LMRK Datalog"), link::StatusKind::Progress);
    host.ScrollStatus();
    host.setProgressValue(0);

    DownloadRecord record;
    record.port = link.port().device;
    DownloadGuard guard(link, host);
    bool opened = false;
    guard([&] { opened = link.OpenComPort(); });
    if (!opened) {
        host.AddStatus(QStringLiteral("Opening of COM%1 failed").arg(decimal(link.portNumber())), link::StatusKind::Failure);
        host.ScrollStatus();
        record.ended = {link.interrupted() ? Outcome::Interrupted : Outcome::PortNotOpened, guard.lineFailure()};
        return record;
    }

    record.startedUtc = QDateTime::currentDateTimeUtc();
    try {
        link.recordTo(&record.rawLines, &record.transcript);
        const auto stopRecording = qScopeGuard([&] { link.recordTo(nullptr, nullptr); });
        if (guard([&] { requireCleanLine(link, host); }))
            readOpenLine(record, store, link, host, lists, guard);
        record.ended = endOf(record, guard, link);
    } catch (const StillSending &failure) {
        // Nothing of it is this download's: no serial number, no listing, no "Ready".
        link.close();
        host.AddStatus(QStringLiteral("Data transfer error: ") + failure.message(), link::StatusKind::Failure);
        host.ScrollStatus();
        record.kind = DownloadRecord::Kind::None;
        record.ended = {Outcome::StillSending, failure.message()};
    }
    link.close();
    record.endedUtc = QDateTime::currentDateTimeUtc();
    qCDebug(exchangesLog) << "download ended:" << outcomeText(record.ended) << "," << record.rawLines.size() << "replies";
    return record;
}

} // namespace lmrk::exchanges
