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

// Where a field of the listing stands, for a failure's message: "entry 2 of file 1 (nr 3)".
QString filePlace(const LogStore &store)
{
    const int slot = store.FilesDownloaded;
    return QStringLiteral("file %1 (nr %2)").arg(slot).arg(store.LogFiles[size_t(slot)].FileNr);
}

QString entryPlace(const LogStore &store)
{
    const QString entry = QStringLiteral("entry %1").arg(store.EntryCounter());
    return store.FilesDownloaded == 0 ? entry + QStringLiteral(" before the first file header")
                                      : entry + QStringLiteral(" of ") + filePlace(store);
}

// The steps that wait on the line, each a coroutine of its own for the guard to await.

QCoro::Task<> readReply(HandheldLink &link, qint16 length, link::ReplyRole role, QString &reply)
{
    reply = co_await link.gets(length, role);
}

QCoro::Task<> appendRestOfLine(HandheldLink &link, link::ReplyRole role, QString &whole)
{
    const QString rest = co_await readRestOfLine(link, role);
    whole += rest;
}

// The date line after a file header; `cut` when it filled its read, whose `rest` is then read apart.
QCoro::Task<> readDateLine(HandheldLink &link, QString &dateLine, bool &cut, QString &rest)
{
    dateLine = co_await link.gets(kListingLineRead, link::ReplyRole::DateLine);
    cut = !link.TimedOut() && link.lastReplyCut();
    rest = co_await readRestOfLine(link, link::ReplyRole::LineRest);
}

// The first read of the "%SER" reply; `late` when nothing came in time, `whole` what it took.
QCoro::Task<> readSerialReply(HandheldLink &link, QString &reply, bool &late, QString &whole)
{
    reply = co_await link.gets(10, link::ReplyRole::Serial);
    late = link.TimedOut();
    whole = link.lastTaken();
}

QCoro::Task<> readFileHeader(const ListingLines &lines, const QString &line, LogStore &store, HandheldLink &link, DownloadGuard &guard)
{
    LogFile &file = store.addFile();
    guard.at(QStringLiteral("the header of file %1").arg(store.FilesDownloaded), [&] { file.FileNr = fileNumber(line); });
    if (lines.cut())
        guard.contentFailure(lineTooLong(QStringLiteral("the header of ") + filePlace(store), lines.rest()));
    QString dateLine;
    QString rest;
    bool cut = false;
    co_await guard.awaitStep(readDateLine(link, dateLine, cut, rest));
    file.LoggedOn = loggedOn(dateLine);
    if (cut)
        guard.contentFailure(lineTooLong(QStringLiteral("the date line of ") + filePlace(store), rest));
}

// An entry whose reading cannot be kept (beyond a float, or no number at all) keeps the 0
// the reports show, marked unreadable.
void readEntry(const ListingLines &lines, const QString &line, LogStore &store, DownloadGuard &guard)
{
    LogEntry &entry = store.addEntry();
    const auto place = [&store] { return entryPlace(store); };
    entry.Stamp = entryStamp(line);
    if (lines.cut()) {
        entry.readingUnreadable = true;
        guard.contentFailure(lineTooLong(place(), lines.rest()));
    } else {
        std::optional<float> reading;
        entry.readingUnreadable = !guard.at(place, [&] { reading = entryReading(line); }) || !reading;
        entry.Reading = reading.value_or(0);
    }
    guard.at(place, [&] { entry.Nr = entryNr(line); });
}

// The datalog listing. An announced count that cannot be read is a content failure, but
// the listing is read all the same: its end is a line of its own, and nothing that
// arrives is lost. Returns false when the download ends here (no data stored).
QCoro::Task<bool> readDatalogListing(QString &line, DownloadRecord &record, LogStore &store, HandheldLink &link,
                                     ExchangeHost &host, DataLists &lists, DownloadGuard &guard)
{
    qint16 announced = 0;
    const bool counted = guard([&] { announced = datalogCount(line); });
    store.AnnouncedLines = announced;
    record.announced = announced;
    if (counted && announced == 0) {
        link.close();
        host.AddStatus(QStringLiteral("No Data stored in LoftReader"));
        host.ScrollStatus();
        record.ended = {Outcome::NoDataStored, {}};
        co_return false;
    }
    if (counted) {
        host.AddStatus(QStringLiteral("Retrieving %1 lines of data").arg(decimal(announced)), link::StatusKind::Progress);
        host.ScrollStatus();
    }
    host.setProgressMax(announced, ProgressUnit::Lines);

    ListingLines lines(link, host, guard);
    while (!contains(line, QStringLiteral("Datalog end"))) {
        const bool more = co_await lines.next(line);
        if (!more)
            break;
        if (contains(line, QStringLiteral("Datalog ends")))
            break;
        if (line.isEmpty())
            continue;
        host.advanceProgress();
        if (contains(line, QStringLiteral("Log File nr:")))
            co_await readFileHeader(lines, line, store, link, guard);
        else
            readEntry(lines, line, store, guard);
    }
    lists.Update_Datalogs();
    host.AddStatus(host.filesDownloadedLine(store.FilesDownloaded));
    host.ScrollStatus();
    co_return true;
}

// The serial number from what fits a 10-character read of the "%SER" reply, cleaned of
// its line end and padding. A longer reply is read to its end, so that its rest is not
// taken for the answer to "=", and the whole of it must not look like a listing's line.
// `late` tells whether nothing came in the time a reply may take.
QCoro::Task<QString> readSerial(HandheldLink &link, ExchangeHost &host, DownloadGuard &guard, bool &late)
{
    QString reply;
    QString whole;
    guard([&] { link.sendCommand(QStringLiteral("%SER")); });
    co_await guard.awaitStep(readSerialReply(link, reply, late, whole));
    co_await guard.awaitStep(appendRestOfLine(link, link::ReplyRole::SerialRest, whole));
    refuseListingLine(whole);
    const QString serial = serialNumber(reply);
    host.showSerial(serial);
    co_return serial;
}

// Serial number, announcement and listing on the open line; "Ready" when it got through.
// Returns why no listing came when none did.
QCoro::Task<QString> readOpenLine(DownloadRecord &record, LogStore &store, HandheldLink &link, ExchangeHost &host,
                                  DataLists &lists, DownloadGuard &guard)
{
    bool serialLate = false;
    record.serial = co_await readSerial(link, host, guard, serialLate);

    QString line;
    guard([&] { link.sendCommand(QStringLiteral("=")); });
    co_await guard.awaitStep(readReply(link, 100, link::ReplyRole::Announcement, line));
    const bool announced = contains(line, QStringLiteral("Printing datalog with")) || contains(line, QStringLiteral("Printing debug data with"));
    if (!announced)
        refuseListingLine(line);

    if (contains(line, QStringLiteral("Printing datalog with"))) {
        record.kind = DownloadRecord::Kind::Datalog;
        const bool listed = co_await readDatalogListing(line, record, store, link, host, lists, guard);
        if (!listed) {
            record.kind = DownloadRecord::Kind::None;
            co_return QString();
        }
    }
    if (contains(line, QStringLiteral("Printing debug data with"))) {
        record.kind = DownloadRecord::Kind::Debug;
        co_await readDebugListing(line, store, link, host, guard);
        record.announced = store.debugRecordCount();
    }

    link.close();
    host.AddStatus(QStringLiteral("Ready"));
    if (announced || !guard.lineFailure().isEmpty())
        co_return QString();
    if (line.isEmpty())
        co_return QStringLiteral("nothing came in time for \"=\"");
    if (serialLate)
        co_return QStringLiteral("the LoftReader answered late: nothing came in time for \"%SER\", and \"%1\" came after it, "
                              "where the answer to \"=\" was expected")
            .arg(quotedReply(line));
    co_return QStringLiteral("the answer to \"=\" was \"%1\", not the announcement of a listing").arg(quotedReply(line));
}

// How the download ended, once the line is closed. A listing cut short is cut short,
// whatever fields of it could not be read before.
OutcomeReason endOf(const DownloadRecord &record, const QString &noListing, const DownloadGuard &guard,
                    const HandheldLink &link)
{
    const QString &lineFailure = guard.lineFailure();
    if (link.interrupted())
        return {Outcome::Interrupted, lineFailure};
    if (record.ended.outcome == Outcome::NoDataStored)
        return record.ended;
    if (record.kind == DownloadRecord::Kind::None) {
        if (record.rawLines.isEmpty())
            return {Outcome::NoAnswer, lineFailure};
        return {Outcome::NoListing, lineFailure.isEmpty() ? noListing : lineFailure};
    }
    if (!lineFailure.isEmpty())
        return {Outcome::CutShort, lineFailure};
    if (const QString content = guard.contentFailures(); !content.isEmpty())
        return {Outcome::ContentFailure, content};
    return {Outcome::Complete, {}};
}

QCoro::Task<DownloadRecord> readDatalogsOn(LogStore &store, HandheldLink &link, ExchangeHost &host, DataLists &lists)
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
        co_return record;
    }

    record.startedUtc = QDateTime::currentDateTimeUtc();
    record.provenance = Provenance::here(record.startedUtc);
    try {
        link.recordTo(&record.rawLines, &record.transcript);
        const auto stopRecording = qScopeGuard([&] { link.recordTo(nullptr, nullptr); });
        QString noListing;
        const bool clean = co_await guard.awaitStep(requireCleanLine(link, host));
        if (clean)
            noListing = co_await readOpenLine(record, store, link, host, lists, guard);
        record.ended = endOf(record, noListing, guard, link);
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
    co_return record;
}

} // namespace

QCoro::Task<DownloadRecord> readDatalogs(LogStore &store, HandheldLink &link, ExchangeHost &host, DataLists &lists)
{
    return readDatalogsOn(store, link, host, lists);
}

} // namespace lmrk::exchanges
