/*
 * Writes a log store as CSV and reads such a CSV back into a store. CsvSink adds the flavour's
 * separator, apostrophe rule, decimal separator and a stamp cache to a LineWriter. writeLog builds
 * each log's shared fields once and appends the fields of each entry, plus download_id and note
 * when origins are given. CsvReader takes records from a CsvTokenizer and checks the header, with
 * or without file_index. It then turns rows into files and entries of the store, telling the
 * MemoryGuard before each file, new stamp text and entry it adds.
 */
#include "CsvFile.h"

#include "CsvTokenizer.h"
#include "LogTimes.h"
#include "TextLines.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <QHash>
#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <charconv>

namespace lmrk::exchange_formats {

using store::LogEntry;
using store::LogFile;
using store::LogStore;
using text::Failure;
using text::FixedText;

namespace {

// The rows of a CSV: fields as the flavour writes them, through one line writer.
class CsvSink : public LineWriter
{
public:
    // CommaDot gives ',' and '.'; SemicolonLocale gives ';', the locale's decimal point, and the
    // apostrophe rule of kFormulaStarts.
    CsvSink(QIODevice &out, const CsvOptions &options)
        : LineWriter(out),
          m_separator(options.flavour == CsvFlavour::CommaDot ? ',' : ';'),
          m_formulaSafe(options.flavour == CsvFlavour::SemicolonLocale),
          m_decimalPoint(options.flavour == CsvFlavour::CommaDot ? QByteArray(".") : options.locale.decimalPoint().toUtf8())
    {
    }

    char separator() const { return m_separator; }

    // `text` as one text field, quoted where it must be.
    QByteArray field(const QString &text) const
    {
        QByteArray utf8 = text.toUtf8();
        // The apostrophe goes in before csvField decides on quoting, so a quoted field still
        // starts with it. Only the first byte is tested.
        if (m_formulaSafe && !utf8.isEmpty() && std::ranges::find(kFormulaStarts, utf8[0]) != std::end(kFormulaStarts))
            utf8.prepend('\'');
        return csvField(std::move(utf8), m_separator);
    }

    // A stamp as its field; a log repeats the same few thousand stamps, so each is encoded once.
    const QByteArray &stampField(const QString &stamp)
    {
        // The cache is keyed on the raw stamp and holds the encoded field. It is cleared whole at
        // kStampsKept entries, which bounds its memory.
        auto known = m_stamps.constFind(stamp);
        if (known == m_stamps.cend()) {
            if (m_stamps.size() >= kStampsKept)
                m_stamps.clear();
            known = m_stamps.insert(stamp, field(withoutPadding(stamp)));
        }
        return *known;
    }
    void separate() { append(m_separator); }

    // appendReading is a template, so the same digits reach the sink here and a separate
    // QByteArray for the note.
    void reading(float value) { appendReading(*this, value); }

    // The shortest text that reads back as `value`, with the flavour's decimal separator,
    // appended to `out` (the sink itself, or a text of its own).
    template <typename Out>
    void appendReading(Out &out, float value) const
    {
        char digits[32];
        // to_chars without a format gives the shortest text that reads back as the same float;
        // only its '.' is swapped. 0.1f becomes "0,1" with a comma locale.
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        const QByteArrayView text(digits, result.ptr - digits);
        const qsizetype point = text.indexOf('.');
        if (point < 0) {
            out.append(text);
        } else {
            out.append(text.first(point));
            out.append(m_decimalPoint);
            out.append(text.sliced(point + 1));
        }
    }

    // A history's last columns for entry `entry` (0: a file without entries) of `origin`.
    void origin(const LogOrigin &origin, qsizetype entry)
    {
        // Entry 0 marks the row of a file without entries and takes the download id for the whole
        // file; any other value is the 1-based place of the entry. The note field stays empty, as
        // the last field, unless the origin is partial or has conflicts.
        separate();
        append(QByteArray::number(entry == 0 ? origin.downloadId() : origin.downloadOf(entry)));
        separate();
        if (!origin.partial && origin.conflicts.isEmpty())
            return;
        // Readings in the note are formatted by the same flavour rule as the reading column, so
        // both use one decimal separator.
        append(field(originNote(origin, entry, [this](float value) {
            QByteArray text;
            appendReading(text, value);
            return QString::fromUtf8(text);
        })));
    }

private:
    static constexpr qsizetype kStampsKept = 4096;

    char m_separator;
    bool m_formulaSafe;
    QByteArray m_decimalPoint;
    QHash<QString, QByteArray> m_stamps;
};

void appendTwoDigits(CsvSink &sink, int value)
{
    sink.append(char('0' + value / 10));
    sink.append(char('0' + value % 10));
}

// The rows of one log: `entries` entries of the file in `slot`, or one row without entry fields.
void writeLog(CsvSink &sink, const CsvOptions &options, const LogFile &file, qsizetype slot, qsizetype entries)
{
    const QString &serial = options.serial;
    const bool slotZero = slot == 0;
    // Slot 0 has no date, so its times come from a clock without one.
    const std::optional<QDate> date = slotZero ? std::nullopt : loggedDate(file.LoggedOn.text());
    const QByteArray suffix = sink.separator() + QByteArray::number(slot);
    // A slot beyond the given origins gets a default LogOrigin. Every row then still has
    // download_id and note whenever the header has them.
    const LogOrigin *origin = size_t(slot) < options.origins.size() ? &options.origins[size_t(slot)] : nullptr;
    const LogOrigin unknown;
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
        sink.append(QByteArray(3, sink.separator()));
        sink.append(suffix);
        // The two columns are written only when origins are given, which is also the only case
        // where the header has them, so field counts agree.
        if (!options.origins.empty())
            sink.origin(origin != nullptr ? *origin : unknown, 0);
        sink.endLine();
        return;
    }

    EntryClock clock(date);
    QDate day;
    QByteArray dayText;
    // place counts from 1 within the file: the third entry passes 3.
    qsizetype place = 0;
    for (const LogEntry &entry : file.entries().first(size_t(entries))) {
        ++place;
        sink.append(prefix);
        sink.number(entry.Nr);
        sink.separate();
        sink.append(sink.stampField(entry.Stamp.text()));
        sink.separate();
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
        // An unreadable reading leaves the field empty, which readCsv reads back as an unreadable
        // entry.
        if (!entry.readingUnreadable)
            sink.reading(entry.Reading);
        sink.append(suffix);
        if (!options.origins.empty())
            sink.origin(origin != nullptr ? *origin : unknown, place);
        sink.endLine();
    }
}

// The CSV that writeCsv writes: its records grouped into log files, row by row. A row
// decodes only what differs from the row before.
class CsvReader
{
public:
    CsvReader(LineReader &lines, LogStore &store, QString &serial, MemoryGuard &guard, char separator, const QLocale &locale)
        : m_records(lines, separator, kCsvRowLimit), m_store(store), m_serial(serial), m_guard(guard), m_separator(separator),
          m_localePoint(locale.decimalPoint().toUtf8()) {}

    void read()
    {
        if (!m_records.next())
            throw atLine(1, QStringLiteral("the file is empty"));
        QList<QByteArray> header;
        for (const char *column : kCsvColumns)
            header << QByteArray(column);
        // Exports before file_index have every column but the last.
        m_indexed = m_records.fields() == header;
        if (!m_indexed && m_records.fields() != header.first(FileIndex))
            throw atLine(1, QStringLiteral("the header row is not %1").arg(QString::fromLatin1(header.join(m_separator))));
        m_columns = m_indexed ? ColumnCount : FileIndex;
        bool first = true;
        // The serial is taken from the first data row only; later rows' serial fields are not
        // compared with it.
        while (m_records.next()) {
            readRow(first);
            first = false;
        }
    }

private:
    // The enumerators are field indices in kCsvColumns order. FileIndex (8) is also the column
    // count of a CSV without file_index.
    enum Column { Serial, FileNr, LoggedOn, Date, EntryNr, Stamp, Time, Reading, FileIndex, ColumnCount };

    // Errors are placed at the line where the record starts, even when a quoted field spans
    // several lines.
    Failure here(const QString &why) const { return atLine(m_records.line(), why); }
    const QByteArray &field(Column column) const { return m_records.field(column); }

    // A text field as written: in the formula-safe flavour without the apostrophe before it.
    QString text(Column column, qsizetype longest, const char *name) const
    {
        QByteArrayView bytes = field(column);
        // Exactly one leading apostrophe is dropped, and only in a ';' CSV with file_index: "'=A1"
        // reads as "=A1", and "''x" as "'x".
        if (m_indexed && m_separator == ';' && bytes.startsWith('\''))
            bytes = bytes.sliced(1);
        // A stateless decoder is made per field, so hasError covers only these bytes.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString value = decoder(bytes);
        if (decoder.hasError())
            throw here(QStringLiteral("%1 is not UTF-8 text").arg(QLatin1String(name)));
        // The limit is counted in QString units (UTF-16), not in bytes.
        if (value.size() > longest)
            throw here(QStringLiteral("%1 is longer than %2 characters").arg(QLatin1String(name)).arg(longest));
        return value;
    }

    qint16 number(Column column, const char *name) const
    {
        const std::optional<qint16> value = wholeNumber(field(column));
        if (!value)
            throw here(QStringLiteral("%1 is not a whole number from -32768 to 32767").arg(QLatin1String(name)));
        return *value;
    }

    void readRow(bool first)
    {
        // Each row must have exactly as many fields as the header.
        if (m_records.count() != m_columns)
            throw here(QStringLiteral("%1 fields where the header has %2").arg(m_records.count()).arg(m_columns));
        if (first)
            m_serial = text(Serial, kCsvRowLimit, "serial");
        LogStore &store = m_store;
        const bool hasEntry = !field(EntryNr).isEmpty();
        // A row without entry_nr must leave stamp and reading empty as well; such a row stands for
        // a file without entries.
        if (!hasEntry && !(field(Stamp).isEmpty() && field(Reading).isEmpty()))
            throw here(QStringLiteral("a stamp or a reading without an entry number"));

        // An empty file_nr is accepted only for entries before any file has been added, that is,
        // slot 0's entries.
        if (field(FileNr).isEmpty()) {
            if (store.FilesDownloaded > 0)
                throw here(QStringLiteral("an entry without a file number after the first file"));
            if (!hasEntry)
                throw here(QStringLiteral("a row with neither a file number nor an entry"));
        } else if (m_indexed) {
            startIndexedFile(hasEntry);
        } else if (!m_fileOpen || !hasEntry || field(FileNr) != m_fileKey[0] || field(LoggedOn) != m_fileKey[1]) {
            const qint16 fileNr = number(FileNr, "file_nr");
            const FixedText<25> loggedOn(text(LoggedOn, FixedText<25>::width, "logged_on"));
            const LogFile &current = store.LogFiles[size_t(store.FilesDownloaded)];
            // Rows of one file may still differ in the padding of its date.
            if (!m_fileOpen || !hasEntry || current.FileNr != fileNr || current.LoggedOn.text() != loggedOn.text()) {
                // The guard is asked before addFile, so a refusal leaves the store without the new
                // file.
                m_guard.addFile(m_records.line());
                LogFile &file = store.addFile();
                file.FileNr = fileNr;
                file.LoggedOn = loggedOn;
            }
            // The raw key is updated even when the file continues, so the next row is compared
            // with this row's bytes.
            m_fileKey[0] = field(FileNr);
            m_fileKey[1] = field(LoggedOn);
        }
        // Only an entry row with a file number leaves a file open. A row of slot 0 or an
        // empty-file row closes it, so the next row starts a new file even with the same number
        // and date.
        m_fileOpen = hasEntry && !field(FileNr).isEmpty();
        if (!hasEntry)
            return;
        const qint16 nr = number(EntryNr, "entry_nr");
        // m_stamps gets the raw field and a lambda that reports the text to the guard and decodes
        // it with the 15-character limit. The entry takes the stamp that m_stamps returns.
        const FixedText<15> &stamp = m_stamps.stamp(field(Stamp), [&] {
            m_guard.addText(m_records.line());
            return FixedText<15>(text(Stamp, FixedText<15>::width, "stamp"));
        });
        // An empty reading is one the instrument's line did not give.
        const bool unreadable = field(Reading).isEmpty();
        // An unreadable reading is stored as 0 with the flag set; a non-empty field is parsed with
        // the locale's decimal point.
        const std::optional<float> reading = unreadable ? 0.0f : readingValue(field(Reading), m_localePoint);
        if (!reading)
            throw here(QStringLiteral("reading is not a number that fits single precision"));
        // The guard is asked before the entry is added; number, stamp and reading are all checked
        // first.
        m_guard.addEntry(m_records.line());
        LogEntry &entry = store.addEntry();
        entry.Nr = nr;
        entry.Stamp = stamp;
        entry.readingUnreadable = unreadable;
        entry.Reading = *reading;
    }

    // With file_index, a file starts where the index changes; its rows agree on the file's
    // number and date.
    void startIndexedFile(bool hasEntry)
    {
        // The fast path needs the same index, an entry, and the same raw file_nr and logged_on. It
        // continues the file without decoding anything.
        const QByteArray &index = field(FileIndex);
        const bool sameIndex = m_fileOpen && index == m_fileKey[0];
        if (sameIndex && hasEntry && field(FileNr) == m_fileKey[1] && field(LoggedOn) == m_fileKey[2])
            return;
        LogStore &store = m_store;
        const qint16 fileNr = number(FileNr, "file_nr");
        const FixedText<25> loggedOn(text(LoggedOn, FixedText<25>::width, "logged_on"));
        // The index must be digits only, not empty, without a leading zero: "3" passes, "03" and
        // "" fail. This check runs after file_nr and logged_on have been decoded.
        if (index.isEmpty() || index.startsWith('0') || !std::all_of(index.begin(), index.end(), isDigit))
            throw here(QStringLiteral("file_index is not a whole number from 1 up where file_nr is given"));
        // Under the same index, the raw bytes may differ only in padding. A row without an entry,
        // or a different decoded number or date, is an error. The key keeps the first row's bytes.
        if (sameIndex) {
            const LogFile &current = store.LogFiles[size_t(store.FilesDownloaded)];
            if (!hasEntry)
                throw here(QStringLiteral("a row without an entry among the entries of file_index %1").arg(QString::fromUtf8(m_fileKey[0])));
            if (current.FileNr != fileNr || current.LoggedOn.text() != loggedOn.text())
                throw here(QStringLiteral("file_nr or logged_on differs from the rows before it with file_index %1").arg(QString::fromUtf8(m_fileKey[0])));
            return;
        }
        // A new index always starts a file, even with the number and date of the file before,
        // which keeps such files apart.
        m_guard.addFile(m_records.line());
        LogFile &file = store.addFile();
        file.FileNr = fileNr;
        file.LoggedOn = loggedOn;
        m_fileKey[0] = index;
        m_fileKey[1] = field(FileNr);
        m_fileKey[2] = field(LoggedOn);
    }

    CsvTokenizer m_records;
    LogStore &m_store;
    QString &m_serial;
    MemoryGuard &m_guard;
    char m_separator;
    bool m_indexed = false; // the CSV has file_index
    qsizetype m_columns = 0;
    QByteArray m_localePoint;
    bool m_fileOpen = false;   // the last row was an entry of a file, which later rows may continue
    QByteArray m_fileKey[3];   // that file's file_nr and logged_on as written; with file_index: it, file_nr, logged_on
    StampCache m_stamps;
};

} // namespace

// The header gets download_id and note only when origins are given, matching the columns writeLog
// adds to each row.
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
    if (!options.origins.empty()) {
        for (const char *column : {kDownloadIdColumn, kNoteColumn}) {
            sink.separate();
            sink.append(column);
        }
    }
    sink.endLine();

    if (options.only) {
        if (const LogFile *file = store.file(options.only->slot)) {
            const qsizetype entries = qBound<qsizetype>(0, options.only->entries, qsizetype(file->Count()));
            if (entries > 0 || options.only->slot != 0)
                writeLog(sink, options, *file, options.only->slot, entries);
        }
    } else {
        if (const qsizetype early = store.LogFiles[0].Count(); early > 0)
            writeLog(sink, options, store.LogFiles[0], 0, early);
        // Files of the store are numbered 1 up in their order, after slot 0's entries, which are
        // written only when there are any.
        qsizetype slot = 0;
        for (const LogFile &file : store.files())
            writeLog(sink, options, file, ++slot, file.Count());
    }
    sink.flush();
}

void exportCsvFile(const QString &path, const LogStore &store, const CsvOptions &options)
{
    writeReplacing(path, [&](QIODevice &file) { writeCsv(file, store, options); });
}

void readCsv(LineReader &lines, LogStore &store, QString &serial, MemoryGuard &guard, char separator, const QLocale &locale)
{
    // The reader lives only for this call; it fills `store` and `serial` through the references it
    // holds.
    CsvReader(lines, store, serial, guard, separator, locale).read();
}

} // namespace lmrk::exchange_formats
