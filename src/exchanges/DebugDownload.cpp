#include "DebugDownload.h"

#include "DownloadGuard.h"
#include "ExchangeHost.h"
#include "ListingFields.h"
#include "ListingLines.h"
#include "store/LogStore.h"
#include "text/TextRules.h"

#include <span>

namespace lmrk::exchanges {

using namespace lmrk::text;
using link::HandheldLink;
using store::DebugRecord;
using store::LogStore;

namespace {

void storeNumber(qint16 &slot, double number)
{
    slot = toInt16(number);
}

void storeNumber(float &slot, double number)
{
    slot = toSingle(number);
}

class DebugListingReader
{
public:
    DebugListingReader(LogStore &store, HandheldLink &link, ExchangeHost &host, DownloadGuard &guard)
        : m_store(store), m_host(host), m_guard(guard), m_lines(link, host, guard) {}

    QCoro::Task<QString> read(const QString &announcement)
    {
        int announced = 0;
        m_guard([&] { announced = debugCount(announcement); });
        m_host.setProgressMax(announced, ProgressUnit::Records);
        m_report = QStringLiteral("Loftmere Handheld Datalog Starts") + CRLF;
        m_store.startDebugListing(announced);
        int arrived = 0;
        for (int r = 0; r < m_store.debugRecordCount(); ++r) {
            m_record = r + 1;
            m_recordArrived = false;
            const bool whole = co_await readRecord(m_store.DebugRecords[size_t(r)]);
            arrived += m_recordArrived ? 1 : 0;
            if (!whole)
                break;
        }
        m_store.setDebugRecordsArrived(arrived);
        m_report += CRLF + QStringLiteral("Debug data Ends");
        co_return m_report;
    }

private:
    // False when the line was lost and the listing ends.
    QCoro::Task<bool> readRecord(DebugRecord &record)
    {
        bool read = co_await readValueLine(QStringLiteral("B"), true, std::span(record.rowB).first(5));
        if (read)
            read = co_await readValueLine(QStringLiteral("S"), false, std::span(record.rowS).first(5));
        if (read)
            read = co_await readValueLine(QStringLiteral("X"), false, std::span(record.rowX).first(4));
        if (read)
            read = co_await readValueLine(QStringLiteral("Ar"), false, std::span(record.rowAr).first(4));
        if (read)
            read = co_await readArLine(record);
        co_return read;
    }

    template <typename Slot>
    QCoro::Task<bool> readValueLine(QString label, bool advancesProgress, std::span<Slot> targets)
    {
        m_report += (advancesProgress ? QString() : CRLF) + label + TAB;
        m_place = QStringLiteral("debug record %1, its %2 line").arg(m_record).arg(label);
        const bool read = co_await readLine(advancesProgress);
        if (!read)
            co_return false;
        takeValues(targets);
        co_return true;
    }

    // The AR line's value runs to the end of the line and goes to the report whole.
    QCoro::Task<bool> readArLine(DebugRecord &record)
    {
        m_report += CRLF + QStringLiteral("AR") + TAB;
        m_place = QStringLiteral("debug record %1, its AR line").arg(m_record);
        const bool read = co_await readLine(false);
        if (!read)
            co_return false;
        const QString rest = afterFirstTab(m_line);
        m_guard.at(m_place, [&] { record.valueAR = toSingle(leadingNumber(rest)); });
        m_report += rest + CRLF;
        co_return true;
    }

    QCoro::Task<bool> readLine(bool advancesProgress)
    {
        const bool more = co_await m_lines.next(m_line);
        if (!more)
            co_return false;
        if (m_lines.cut())
            m_guard.contentFailure(lineTooLong(m_place, m_lines.rest()));
        // A timed-out read is read as an empty value line; it brings nothing of a record.
        m_recordArrived = m_recordArrived || !m_line.isEmpty();
        if (advancesProgress)
            m_host.advanceProgress();
        co_return true;
    }

    // One value per slot: the text between two TABs goes to the report as received;
    // its number to the slot, which keeps its content when there is none.
    template <typename Slot>
    void takeValues(std::span<Slot> targets)
    {
        for (Slot &slot : targets) {
            m_line = afterFirstTab(m_line);
            const bool fresh = m_guard.at(m_place, [&] { m_value = valueText(m_line); });
            m_guard.at(m_place, [&] { m_line = fromFirstTab(m_line); });
            m_report += m_value + TAB;
            if (fresh)
                m_guard.at(m_place, [&] { storeNumber(slot, leadingNumber(m_value)); });
        }
    }

    LogStore &m_store;
    ExchangeHost &m_host;
    DownloadGuard &m_guard;
    ListingLines m_lines;
    QString m_line;
    QString m_value; // keeps the last value text when a line lacks the TAB of the next one
    QString m_report;
    int m_record = 0;             // the record being read, from 1
    QString m_place;              // its line being read, for a failure's message
    bool m_recordArrived = false; // a line of the record being read brought something
};

QCoro::Task<> readDebugListingOn(const QString &announcement, LogStore &store, HandheldLink &link, ExchangeHost &host,
                                 DownloadGuard &guard)
{
    DebugListingReader reader(store, link, host, guard);
    const QString report = co_await reader.read(announcement);
    host.putOnClipboard(report);
    host.AddStatus(QStringLiteral("Data copied to clipboard"));
    host.ScrollStatus();
}

} // namespace

QCoro::Task<> readDebugListing(const QString &announcement, LogStore &store, HandheldLink &link, ExchangeHost &host,
                               DownloadGuard &guard)
{
    return readDebugListingOn(announcement, store, link, host, guard);
}

} // namespace lmrk::exchanges
