#include "DatalogDownload.h"

#include "DebugDownload.h"
#include "DownloadGuard.h"
#include "ExchangeHost.h"
#include "ListingFields.h"
#include "store/LogStore.h"
#include "text/TextRules.h"

using namespace text;

namespace {

// Empty replies in a row after which the instrument counts as gone (about 3 s).
constexpr int kSilentRepliesAllowed = 10;

// Reads one listing line into `line`; false when the listing must end because the line
// is lost or the instrument has stopped answering.
bool readListingLine(HandheldLink &link, ExchangeHost &host, DownloadGuard &guard, QString &line, int &silentReplies)
{
    const bool read = guard([&] {
        line = link.gets(300);
        silentReplies = line.isEmpty() ? silentReplies + 1 : 0;
        if (silentReplies >= kSilentRepliesAllowed)
            throw LineFailure(QStringLiteral("The LoftReader stopped answering"));
    });
    if (!read && !link.isOpen())
        return false;
    host.AddStatus(line);
    host.ScrollStatus();
    return true;
}

void readFileHeader(const QString &line, LogStore &store, HandheldLink &link, DownloadGuard &guard)
{
    LogFile &file = store.addFile();
    guard([&] { file.FileNr = fields::fileNumber(line); });
    QString dateLine;
    guard([&] { dateLine = link.gets(300); });
    file.LoggedOn = fields::loggedOn(dateLine);
    store.EntryCounter = 0;
}

void readEntry(const QString &line, LogStore &store, DownloadGuard &guard)
{
    LogEntry &entry = store.addEntry();
    entry.Stamp = fields::stamp(line);
    guard([&] { entry.Reading = fields::reading(line); });
    guard([&] { entry.Nr = fields::entryNr(line); });
}

// The datalog listing. Returns false when the download ends here (no data stored).
bool readDatalogListing(QString &line, LogStore &store, HandheldLink &link, ExchangeHost &host, DownloadGuard &guard)
{
    qint16 announced = 0;
    guard([&] { announced = fields::datalogCount(line); });
    store.AnnouncedLines = announced;
    if (announced == 0) {
        link.close();
        host.AddStatus(QStringLiteral("No Data stored in LoftReader"));
        host.ScrollStatus();
        return false;
    }

    host.AddStatus(QStringLiteral("Retrieving %1 lines of data").arg(decimal(announced)));
    host.ScrollStatus();
    store.EntryCounter = 0;
    store.FilesDownloaded = 0;
    host.setProgressMax(announced);

    int silentReplies = 0;
    while (!contains(line, QStringLiteral("Datalog end"))) {
        if (!readListingLine(link, host, guard, line, silentReplies))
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
    return true;
}

} // namespace

void readDatalogs(LogStore &store, HandheldLink &link, ExchangeHost &host)
{
    host.Start_New_Data();
    host.AddStatus(QStringLiteral("Reading LMRK Datalog"));
    host.ScrollStatus();
    host.setProgressValue(0);
    store.FilesDownloaded = 0;
    store.EntryCounter = 0;

    DownloadGuard guard(link, host);
    bool opened = false;
    guard([&] { opened = link.OpenComPort(); });
    if (!opened) {
        host.AddStatus(QStringLiteral("Opening of %1 failed").arg(link.portName()));
        host.ScrollStatus();
        return;
    }

    QString line;
    guard([&] { link.sendCommand(QStringLiteral("%SER")); });
    guard([&] { line = link.gets(10); });
    host.showSerial(line);

    line.clear();
    guard([&] { link.sendCommand(QStringLiteral("=")); });
    guard([&] { line = link.gets(100); });

    if (contains(line, QStringLiteral("Printing datalog with"))) {
        if (!readDatalogListing(line, store, link, host, guard))
            return;
    }
    if (contains(line, QStringLiteral("Printing debug data with")))
        readDebugListing(line, store, link, host, guard);

    link.close();
    host.AddStatus(QStringLiteral("Ready"));
}
