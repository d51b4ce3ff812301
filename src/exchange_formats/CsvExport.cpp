/*
 * Writes a log store as CSV rows into a QIODevice or a file, one row per entry. A CsvSink collects
 * the bytes of rows in one buffer and writes them to the device once the buffer passes 64 KiB, and
 * once more at the end. writeCsv writes the header from kCsvColumns, then calls writeLog for each
 * log in slot order. writeLog builds the fields a log's rows share once, then adds each entry's
 * number, stamp, derived time and reading. exportCsvFile runs writeCsv inside a QSaveFile and
 * rewraps any Failure with the path.
 */
#include "CsvExport.h"

#include "LogTimes.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <QHash>
#include <QSaveFile>
#include <algorithm>
#include <charconv>

namespace lmrk::exchange_formats {

using store::LogEntry;
using store::LogFile;
using store::LogStore;
using text::Failure;

namespace {

// endRow writes the buffer to the device once it holds at least 1 << 16 = 65536 bytes; it only
// checks at a row end, so each write carries whole rows.
constexpr qsizetype kFlushAt = 1 << 16;

// Rows gathered in a buffer and handed to the device in large pieces.
class CsvSink
{
public:
    // The flavour sets three things together. CommaDot gives ',' and a '.' decimal point;
    // SemicolonLocale gives ';', the locale's decimal point as UTF-8, and the apostrophe before
    // formula-like text.
    CsvSink(QIODevice &out, const CsvOptions &options)
        : m_out(out),
          m_separator(options.flavour == CsvFlavour::CommaDot ? ',' : ';'),
          m_formulaSafe(options.flavour == CsvFlavour::SemicolonLocale),
          m_decimalPoint(options.flavour == CsvFlavour::CommaDot ? QByteArray(".") : options.locale.decimalPoint().toUtf8())
    {
        // The extra 4096 bytes beyond the threshold leave room for the row that crosses it, so
        // that row does not usually force the buffer to grow.
        m_buffer.reserve(kFlushAt + 4096);
    }

    char separator() const { return m_separator; }

    // `text` as one text field, quoted where it must be.
    QByteArray field(const QString &text) const
    {
        QByteArray utf8 = text.toUtf8();
        // The apostrophe is added before the quoting check, and only the first byte is tested. In
        // the semicolon flavour "=A1" becomes "'=A1", and "'x" becomes "''x".
        if (m_formulaSafe && !utf8.isEmpty() && std::ranges::find(kFormulaStarts, utf8[0]) != std::end(kFormulaStarts))
            utf8.prepend('\'');
        // One special byte anywhere quotes the whole field and doubles its quotes: with ',' as
        // separator, a"b becomes "a""b".
        for (const char c : utf8) {
            if (c == m_separator || c == '"' || c == '\r' || c == '\n')
                return '"' + QByteArray(utf8).replace("\"", "\"\"") + '"';
        }
        return utf8;
    }

    void append(QByteArrayView bytes) { m_buffer.append(bytes); }

    void number(int value)
    {
        char digits[16];
        // A 32-bit int takes at most 11 characters, which fits in 16. The length appended is the
        // end pointer from to_chars minus the start.
        m_buffer.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    }

    // A stamp as its field; a log repeats the same few thousand stamps, so each is encoded once.
    const QByteArray &stampField(const QString &stamp)
    {
        // The cache is keyed on the raw stamp and stores the field already encoded. When it
        // reaches kStampsKept entries it is cleared whole rather than pruned, which bounds its
        // memory.
        auto known = m_stamps.constFind(stamp);
        if (known == m_stamps.cend()) {
            if (m_stamps.size() >= kStampsKept)
                m_stamps.clear();
            known = m_stamps.insert(stamp, field(withoutPadding(stamp)));
        }
        return *known;
    }
    void append(char c) { m_buffer.append(c); }
    void separate() { m_buffer.append(m_separator); }

    void reading(float value)
    {
        char digits[32];
        // std::to_chars without a format gives the shortest text that reads back as the same
        // float. Only its '.' is replaced: 12.5 becomes "12,5" with a comma locale, and 1.5e-07
        // becomes "1,5e-07".
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        const QByteArrayView text(digits, result.ptr - digits);
        const qsizetype point = text.indexOf('.');
        if (point < 0) {
            m_buffer.append(text);
        } else {
            m_buffer.append(text.first(point));
            m_buffer.append(m_decimalPoint);
            m_buffer.append(text.sliced(point + 1));
        }
    }

    void endRow()
    {
        m_buffer.append("\r\n", 2);
        if (m_buffer.size() >= kFlushAt)
            flush();
    }

    void flush()
    {
        // A partial write raises a Failure with the device's message, which exportCsvFile rewraps
        // with the path.
        if (m_out.write(m_buffer) != m_buffer.size())
            throw Failure(m_out.errorString());
        m_buffer.clear();
    }

private:
    static constexpr qsizetype kStampsKept = 4096;

    QIODevice &m_out;
    char m_separator;
    bool m_formulaSafe;
    QByteArray m_decimalPoint;
    QByteArray m_buffer;
    QHash<QString, QByteArray> m_stamps;
};

void appendTwoDigits(CsvSink &sink, int value)
{
    // This expects 0..99, as hours and minutes are; 7 becomes "07".
    sink.append(char('0' + value / 10));
    sink.append(char('0' + value % 10));
}

// The rows of one log: `entries` entries of the file in `slot`, or one row without entry fields.
void writeLog(CsvSink &sink, const QString &serial, const LogFile &file, qsizetype slot, qsizetype entries)
{
    // Slot 0 holds the entries that came before the first file header. It has no file number, and
    // the date is not read from its LoggedOn.
    const bool slotZero = slot == 0;
    const std::optional<QDate> date = slotZero ? std::nullopt : loggedDate(file.LoggedOn.text());
    // The suffix is the file_index column, the separator followed by the slot number, and is the
    // same for every row of the log.
    const QByteArray suffix = sink.separator() + QByteArray::number(slot);
    // The shared prefix ends with a separator, so each row then starts at entry_nr. file_nr is
    // left empty for slot 0, and date is left empty where it cannot be read.
    QByteArray prefix = sink.field(serial);
    prefix += sink.separator();
    if (!slotZero)
        prefix += QByteArray::number(file.FileNr);
    prefix += sink.separator() + sink.field(withoutPadding(file.LoggedOn.text())) + sink.separator();
    if (date)
        prefix += date->toString(Qt::ISODate).toLatin1();
    prefix += sink.separator();

    if (entries == 0) {
        sink.append(prefix);
        // After the prefix, three separators leave entry_nr, stamp, time and reading empty (four
        // fields). The suffix then adds file_index.
        sink.append(QByteArray(3, sink.separator()));
        sink.append(suffix);
        sink.endRow();
        return;
    }

    // The clock is fed the stamps in entry order. The day's ISO text is rebuilt only when the date
    // changes from one entry to the next.
    EntryClock clock(date);
    QDate day;
    QByteArray dayText;
    for (const LogEntry &entry : file.entries().first(size_t(entries))) {
        sink.append(prefix);
        sink.number(entry.Nr);
        sink.separate();
        sink.append(sink.stampField(entry.Stamp.text()));
        sink.separate();
        // Where the clock gives no time, the time field stays empty between its two separators.
        if (const std::optional<EntryTime> time = clock.next(entry.Stamp.text())) {
            if (time->date != day) {
                day = time->date;
                dayText = day.toString(Qt::ISODate).toLatin1() + 'T';
            }
            sink.append(dayText);
            appendTwoDigits(sink, time->time.hour());
            sink.append(':');
            appendTwoDigits(sink, time->time.minute());
            sink.append(":00");
        }
        sink.separate();
        sink.reading(entry.Reading);
        sink.append(suffix);
        sink.endRow();
    }
}

} // namespace

// Drops any number of trailing CR and LF bytes: "X\r\n" becomes "X", and a reply of only line ends
// becomes empty.
QString serialNumber(QString reply)
{
    while (reply.endsWith(QLatin1Char('\r')) || reply.endsWith(QLatin1Char('\n')))
        reply.chop(1);
    return reply;
}

void writeCsv(QIODevice &out, const LogStore &store, const CsvOptions &options)
{
    CsvSink sink(out, options);
    bool first = true;
    for (const char *column : kCsvColumns) {
        if (!first)
            sink.separate();
        sink.append(column);
        first = false;
    }
    sink.endRow();

    if (options.only) {
        if (const LogFile *file = store.file(options.only->slot)) {
            // The entry count is clamped to 0..Count(). Slot 0 with no entries writes nothing,
            // while any other slot writes its one empty row. An unknown slot writes only the
            // header.
            const qsizetype entries = qBound<qsizetype>(0, options.only->entries, qsizetype(file->Count()));
            if (entries > 0 || options.only->slot != 0)
                writeLog(sink, options.serial, *file, options.only->slot, entries);
        }
    } else {
        // Slot 0 is written only when it has entries. Slots 1..FilesDownloaded are always written,
        // an empty file as its single row.
        if (const qsizetype early = store.LogFiles[0].Count(); early > 0)
            writeLog(sink, options.serial, store.LogFiles[0], 0, early);
        for (int slot = 1; slot <= store.FilesDownloaded; ++slot)
            writeLog(sink, options.serial, store.LogFiles[size_t(slot)], slot, store.LogFiles[size_t(slot)].Count());
    }
    sink.flush();
}

void exportCsvFile(const QString &path, const LogStore &store, const CsvOptions &options)
{
    QSaveFile file(path);
    // As for the saved file: in a folder where no new file can be made, a writable file
    // is written in place.
    file.setDirectWriteFallback(true);
    // A Failure from open, from a short write or from commit is rethrown naming the path. Without
    // a commit, QSaveFile discards what was written.
    try {
        if (!file.open(QIODevice::WriteOnly))
            throw Failure(file.errorString());
        writeCsv(file, store, options);
        if (!file.commit())
            throw Failure(file.errorString());
    } catch (const Failure &failure) {
        throw Failure(QStringLiteral("Cannot write %1: %2").arg(path, failure.message()));
    }
}

} // namespace lmrk::exchange_formats
