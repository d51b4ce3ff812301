#include "DatalogDownload.h"

#include "DebugDownload.h"
#include "DownloadGuard.h"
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
    guard([&] { dateLine = link.gets(300); });
    file.LoggedOn = loggedOn(dateLine);
}

void readEntry(const QString &line, LogStore &store, DownloadGuard &guard)
{
    LogEntry &entry = store.addEntry();
    entry.Stamp = entryStamp(line);
    guard([&] { entry.Reading = entryReading(line); });
    guard([&] { entry.Nr = entryNr(line); });
}

// The datalog listing. Returns false when the download ends here (no data stored).
bool readDatalogListing(QString &line, LogStore &store, HandheldLink &link, ExchangeHost &host, DownloadGuard &guard)
{
    qint16 announced = 0;
    guard([&] { announced = datalogCount(line); });
    store.AnnouncedLines = announced;
    if (announced == 0) {
        link.close();
        host.AddStatus(QStringLiteral("No Data stored in LoftReader"));
        host.ScrollStatus();
        return false;
    }

    host.AddStatus(QStringLiteral("Retrieving %1 lines of data").arg(decimal(announced)));
    host.ScrollStatus();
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
    host.Update_Datalogs();
    host.AddStatus(decimal(store.FilesDownloaded) + QStringLiteral(" files downloaded."));
    host.ScrollStatus();
    return true;
}

// The "%SER" reply as the serial label shows it: what fits a 10-character read. A longer
// reply is read to its end, so that its rest is not taken for the answer to "=".
QString readSerial(HandheldLink &link, ExchangeHost &host, DownloadGuard &guard)
{
    QString serial;
    guard([&] { link.sendCommand(QStringLiteral("%SER")); });
    guard([&] { serial = link.gets(10); });
    host.showSerial(serial);
    if (link.isOpen() && link.lastReplyCut())
        guard([&] { link.gets(300); });
    return serial;
}

// Serial number, announcement and listing on the open line; "Ready" when it got through.
void readOpenLine(DownloadRecord &record, LogStore &store, HandheldLink &link, ExchangeHost &host, DownloadGuard &guard)
{
    record.serial = readSerial(link, host, guard);

    QString line;
    guard([&] { link.sendCommand(QStringLiteral("=")); });
    guard([&] { line = link.gets(100); });

    if (contains(line, QStringLiteral("Printing datalog with"))) {
        record.kind = DownloadRecord::Kind::Datalog;
        const bool listed = readDatalogListing(line, store, link, host, guard);
        record.announced = store.AnnouncedLines;
        if (!listed) {
            record.kind = DownloadRecord::Kind::None;
            return;
        }
    }
    if (contains(line, QStringLiteral("Printing debug data with"))) {
        record.kind = DownloadRecord::Kind::Debug;
        readDebugListing(line, store, link, host, guard);
        record.announced = store.debugRecordCount();
    }

    link.close();
    host.AddStatus(QStringLiteral("Ready"));
}

} // namespace

DownloadRecord readDatalogs(LogStore &store, HandheldLink &link, ExchangeHost &host)
{
    host.Start_New_Data();
    store.reset();
    host.AddStatus(QStringLiteral("Reading LMRK Datalog"));
    host.ScrollStatus();
    host.setProgressValue(0);

    DownloadRecord record;
    record.port = link.port().device;
    DownloadGuard guard(link, host);
    bool opened = false;
    guard([&] { opened = link.OpenComPort(); });
    if (!opened) {
        host.AddStatus(QStringLiteral("Opening of COM%1 failed").arg(decimal(link.portNumber())));
        host.ScrollStatus();
        return record;
    }

    record.startedUtc = QDateTime::currentDateTimeUtc();
    {
        link.recordRepliesTo(&record.rawLines);
        const auto stopRecording = qScopeGuard([&] { link.recordRepliesTo(nullptr); });
        readOpenLine(record, store, link, host, guard);
    }
    link.close();
    record.endedUtc = QDateTime::currentDateTimeUtc();
    record.interrupted = link.interrupted();
    if (record.kind != DownloadRecord::Kind::None)
        record.cutBy = guard.lineFailure();
    return record;
}

} // namespace lmrk::exchanges
