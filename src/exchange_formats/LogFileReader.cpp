#include "LogFileReader.h"

#include "CsvExport.h"
#include "text/Failure.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <vector>

namespace lmrk::exchange_formats {

using store::LogEntry;
using store::LogFile;
using store::LogStore;
using text::Failure;
using text::FixedText;

namespace {

const QByteArray kSavedHeading = QByteArrayLiteral("Loftmere Handheld Saved Datalog file ");
const QByteArray kFileHeader = QByteArrayLiteral("Loftmere Datalog file nr:");
const QByteArray kLoggedOn = QByteArrayLiteral("Logged On: ");
const QByteArray kLogEnds = QByteArrayLiteral("Log Ends");
const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

// No line of a saved datalog file comes near this; a CSV row may be longer.
constexpr qsizetype kSavedLineLimit = 256;
constexpr qsizetype kCsvRowLimit = 65536;

// Memory the store takes per byte of the file at most: an entry line of about 25 bytes
// becomes an entry of 32 bytes, up to twice that while its file's array grows, and a stamp
// text of its own when the stamp is new (CSV rows are longer for the same entry).
constexpr qint64 kSavedMemoryPerByte = 6;
constexpr qint64 kCsvMemoryPerByte = 3;

Failure atLine(qint64 line, const QString &why)
{
    return Failure(QStringLiteral("line %1: %2").arg(line).arg(why));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A whole 16-bit number: an optional "-" and digits, nothing else.
std::optional<qint16> wholeNumber(QByteArrayView text)
{
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.isEmpty() || error != std::errc() || stop != end || value < -32768 || value > 32767)
        return std::nullopt;
    return qint16(value);
}

// A reading as the saved file or the CSV writes it: an optional "-", digits, a decimal
// separator (a dot, a comma or `localePoint`) and digits, an exponent (E or e, a sign,
// digits). Nothing else, and no magnitude beyond a float.
std::optional<float> readingValue(QByteArrayView text, QByteArrayView localePoint)
{
    std::string number;
    qsizetype i = 0;
    const auto digitsAt = [&] {
        const qsizetype start = i;
        while (i < text.size() && isDigit(text[i]))
            number += text[i++];
        return i > start;
    };
    if (i < text.size() && text[i] == '-')
        number += text[i++];
    if (!digitsAt())
        return std::nullopt;
    if (i < text.size() && (text[i] == '.' || text[i] == ',' || (!localePoint.isEmpty() && text.sliced(i).startsWith(localePoint)))) {
        i += (text[i] == '.' || text[i] == ',') ? 1 : localePoint.size();
        number += '.';
        if (!digitsAt())
            return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        number += text[i++];
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            number += text[i++];
        if (!digitsAt())
            return std::nullopt;
    }
    float value = 0;
    const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (i != text.size() || error != std::errc() || stop != number.data() + number.size())
        return std::nullopt;
    return value;
}

// Stamps read before, shared rather than made again: a long log repeats the same few
// thousand "hh:mm" texts, and a shared text costs neither time nor memory.
class StampCache
{
public:
    // The stamp of these bytes; `make` gives it (or raises) when they are new here.
    template <typename Make>
    const FixedText<15> &stamp(QByteArrayView bytes, Make make)
    {
        Slot &slot = m_slots[qHash(bytes) & (kSlots - 1)];
        if (!slot.filled || slot.bytes != bytes) {
            slot.stamp = make();
            slot.bytes = bytes.toByteArray();
            slot.filled = true;
        }
        return slot.stamp;
    }

private:
    static constexpr size_t kSlots = 4096;
    struct Slot
    {
        QByteArray bytes;
        FixedText<15> stamp;
        bool filled = false;
    };
    std::vector<Slot> m_slots = std::vector<Slot>(kSlots);
};

// The lines of a device, numbered from 1, each at most `longest` bytes before its LF.
class LineReader
{
public:
    LineReader(QIODevice &in, qsizetype longest, QString tooLong)
        : m_in(in), m_buffer(size_t(longest) + 2), m_tooLong(std::move(tooLong)) {}

    // The next line without its LF; false at the end of the device.
    bool next(QByteArrayView &line)
    {
        const qint64 got = m_in.readLine(m_buffer.data(), qint64(m_buffer.size()));
        if (got < 0 && !m_in.atEnd())
            throw atLine(m_number + 1, QStringLiteral("the file cannot be read: ") + m_in.errorString());
        if (got <= 0)
            return false;
        ++m_number;
        m_endedByLf = m_buffer[size_t(got) - 1] == '\n';
        const qint64 length = m_endedByLf ? got - 1 : got;
        if (length > qint64(m_buffer.size()) - 2)
            throw atLine(m_number, m_tooLong);
        line = QByteArrayView(m_buffer.data(), length);
        return true;
    }

    bool endedByLf() const { return m_endedByLf; }
    qint64 number() const { return m_number; }

private:
    QIODevice &m_in;
    std::vector<char> m_buffer;
    QString m_tooLong;
    qint64 m_number = 0;
    bool m_endedByLf = false;
};

// The saved datalog file, line by line, exactly as savedDatalogText writes it.
class SavedDatalogReader
{
public:
    SavedDatalogReader(LineReader &lines, LogStore &store, const QLocale &locale)
        : m_lines(lines), m_store(store), m_localePoint(locale.decimalPoint().toLatin1()) {}

    void read()
    {
        if (!next())
            throw atLine(1, QStringLiteral("the file is empty"));
        if (m_line != kSavedHeading)
            throw here(QStringLiteral("this is not the heading of a saved datalog file"));
        if (!next())
            throw atLine(2, QStringLiteral("the file ends before the line with the save time"));
        if (!isSaveTime(m_line))
            throw here(QStringLiteral("this is not a save time (day, month, year, TAB, hours, minutes, seconds)"));
        while (next())
            readFile();
    }

private:
    // The next line without its CR LF; false at the end of the file.
    bool next()
    {
        if (!m_lines.next(m_line))
            return false;
        if (!m_lines.endedByLf())
            throw here(QStringLiteral("the file ends in the middle of this line"));
        if (!m_line.endsWith('\r'))
            throw here(QStringLiteral("the line ends in LF alone, not in CR LF"));
        m_line.chop(1);
        return true;
    }

    Failure here(const QString &why) const { return atLine(m_lines.number(), why); }
    Failure beyondTheEnd(const QString &why) const { return atLine(m_lines.number() + 1, why); }

    static bool isSaveTime(QByteArrayView line)
    {
        if (line.size() < 19 || line[10] != '\t')
            return false;
        for (const qsizetype at : {0, 1, 3, 4, 6, 7, 8, 9, 11, 12})
            if (!isDigit(line[at]))
                return false;
        return isDigit(line[line.size() - 1]) && isDigit(line[line.size() - 2]);
    }

    void readFile()
    {
        if (!m_line.startsWith(kFileHeader))
            throw here(QStringLiteral("expected \"Loftmere Datalog file nr:\" and a number, or the end of the file"));
        const std::optional<qint16> number = wholeNumber(m_line.sliced(kFileHeader.size()));
        if (!number)
            throw here(QStringLiteral("the file number is not a whole number from -32768 to 32767"));
        LogFile &file = m_store.addFile();
        file.FileNr = *number;
        const QString name = QStringLiteral("file nr:%1").arg(*number);

        if (!next())
            throw beyondTheEnd(QStringLiteral("the file ends after the header of %1, before its \"Log Ends\"").arg(name));
        if (!m_line.startsWith(kLoggedOn) || m_line.size() != kLoggedOn.size() + file.LoggedOn.width)
            throw here(QStringLiteral("expected \"Logged On: \" and 25 characters"));
        file.LoggedOn = QString::fromLatin1(m_line.sliced(kLoggedOn.size()));

        for (;;) {
            if (!next())
                throw beyondTheEnd(QStringLiteral("the file ends inside %1, before its \"Log Ends\"").arg(name));
            if (m_line == kLogEnds)
                return;
            if (m_line.startsWith(kFileHeader))
                throw here(QStringLiteral("a file header inside %1, which has no \"Log Ends\"").arg(name));
            readEntry();
        }
    }

    // Nr, TAB, the stamp's 15 characters, TAB, the reading.
    void readEntry()
    {
        const qsizetype tab = m_line.indexOf('\t');
        const qsizetype stampWidth = FixedText<15>::width;
        if (tab < 0 || m_line.size() <= tab + stampWidth + 1 || m_line[tab + stampWidth + 1] != '\t')
            throw here(QStringLiteral("neither \"Log Ends\" nor an entry of 3 fields (number, TAB, a stamp of "
                                      "15 characters, TAB, reading)"));
        const std::optional<qint16> nr = wholeNumber(m_line.first(tab));
        if (!nr)
            throw here(QStringLiteral("the entry number is not a whole number from -32768 to 32767"));
        const std::optional<float> reading = readingValue(m_line.sliced(tab + stampWidth + 2), m_localePoint);
        if (!reading)
            throw here(QStringLiteral("the reading is not a number that fits single precision"));
        LogEntry &entry = m_store.addEntry();
        entry.Nr = *nr;
        const QByteArrayView stamp = m_line.sliced(tab + 1, stampWidth);
        entry.Stamp = m_stamps.stamp(stamp, [&] { return FixedText<15>(QString::fromLatin1(stamp)); });
        entry.Reading = *reading;
    }

    LineReader &m_lines;
    LogStore &m_store;
    QByteArray m_localePoint;
    QByteArrayView m_line;
    StampCache m_stamps;
};

// The CSV that writeCsv writes, record by record. The fields of a record are kept in
// buffers reused from row to row, and a row decodes only what differs from the row before.
class CsvReader
{
public:
    CsvReader(LineReader &lines, OpenedLogs &opened, char separator, const QLocale &locale)
        : m_lines(lines), m_opened(opened), m_separator(separator), m_localePoint(locale.decimalPoint().toUtf8()) {}

    void read()
    {
        if (!nextRecord())
            throw atLine(1, QStringLiteral("the file is empty"));
        QList<QByteArray> header;
        for (const char *column : kCsvColumns)
            header << QByteArray(column);
        // Exports before file_index have every column but the last.
        m_indexed = m_fields.first(m_count) == header;
        if (!m_indexed && m_fields.first(m_count) != header.first(FileIndex))
            throw atLine(1, QStringLiteral("the header row is not %1").arg(QString::fromLatin1(header.join(m_separator))));
        m_columns = m_indexed ? ColumnCount : FileIndex;
        bool first = true;
        while (nextRecord()) {
            readRow(first);
            first = false;
        }
    }

private:
    enum Column { Serial, FileNr, LoggedOn, Date, EntryNr, Stamp, Time, Reading, FileIndex, ColumnCount };

    Failure here(const QString &why) const { return atLine(m_rowLine, why); }

    QByteArray &newField()
    {
        if (m_count == m_fields.size())
            m_fields.emplace_back();
        QByteArray &field = m_fields[m_count++];
        field.resize(0);
        return field;
    }

    // The fields of the next record into m_fields[0..m_count); false at the end of the file.
    bool nextRecord()
    {
        QByteArrayView line;
        if (!m_lines.next(line))
            return false;
        m_rowLine = m_lines.number();
        m_count = 0;
        QByteArray *field = &newField();
        qsizetype rowBytes = 0;
        bool inQuotes = false;
        bool afterClosingQuote = false;
        const auto isPlain = [this](char c) { return c != m_separator && c != '"' && c != '\r'; };
        for (;;) {
            rowBytes += line.size() + 1;
            if (rowBytes > kCsvRowLimit)
                throw here(QStringLiteral("a row longer than %1 bytes").arg(kCsvRowLimit));
            for (qsizetype i = 0; i < line.size(); ++i) {
                const char c = line[i];
                if (inQuotes) {
                    qsizetype end = i;
                    while (end < line.size() && line[end] != '"')
                        ++end;
                    field->append(line.sliced(i, end - i));
                    i = end;
                    if (i == line.size())
                        break;
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field->append('"');
                        ++i;
                    } else {
                        inQuotes = false;
                        afterClosingQuote = true;
                    }
                } else if (c == m_separator) {
                    field = &newField();
                    afterClosingQuote = false;
                } else if (c == '\r' && i == line.size() - 1 && m_lines.endedByLf()) {
                    break;
                } else if (afterClosingQuote) {
                    throw atLine(m_lines.number(), QStringLiteral("text after the closing quote of a field"));
                } else if (c == '"') {
                    if (!field->isEmpty())
                        throw atLine(m_lines.number(), QStringLiteral("a quote inside a field that does not start with one"));
                    inQuotes = true;
                } else if (c == '\r') {
                    throw atLine(m_lines.number(), QStringLiteral("a CR that does not end the line"));
                } else {
                    qsizetype end = i + 1;
                    while (end < line.size() && isPlain(line[end]))
                        ++end;
                    field->append(line.sliced(i, end - i));
                    i = end - 1;
                }
            }
            if (!inQuotes)
                return true;
            if (!m_lines.endedByLf() || !m_lines.next(line))
                throw atLine(m_lines.number() + (m_lines.endedByLf() ? 1 : 0), QStringLiteral("the file ends inside a quoted field"));
            field->append('\n');
        }
    }

    // A text field as written: in the formula-safe flavour without the apostrophe before it.
    QString text(Column column, qsizetype longest, const char *name) const
    {
        QByteArrayView bytes = m_fields[column];
        if (m_indexed && m_separator == ';' && bytes.startsWith('\''))
            bytes = bytes.sliced(1);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString value = decoder(bytes);
        if (decoder.hasError())
            throw here(QStringLiteral("%1 is not UTF-8 text").arg(QLatin1String(name)));
        if (value.size() > longest)
            throw here(QStringLiteral("%1 is longer than %2 characters").arg(QLatin1String(name)).arg(longest));
        return value;
    }

    qint16 number(Column column, const char *name) const
    {
        const std::optional<qint16> value = wholeNumber(m_fields[column]);
        if (!value)
            throw here(QStringLiteral("%1 is not a whole number from -32768 to 32767").arg(QLatin1String(name)));
        return *value;
    }

    void readRow(bool first)
    {
        if (m_count != m_columns)
            throw here(QStringLiteral("%1 fields where the header has %2").arg(m_count).arg(m_columns));
        if (first)
            m_opened.serial = text(Serial, kCsvRowLimit, "serial");
        LogStore &store = m_opened.store;
        const bool hasEntry = !m_fields[EntryNr].isEmpty();
        if (!hasEntry && !(m_fields[Stamp].isEmpty() && m_fields[Reading].isEmpty()))
            throw here(QStringLiteral("a stamp or a reading without an entry number"));

        if (m_fields[FileNr].isEmpty()) {
            if (store.FilesDownloaded > 0)
                throw here(QStringLiteral("an entry without a file number after the first file"));
            if (!hasEntry)
                throw here(QStringLiteral("a row with neither a file number nor an entry"));
        } else if (m_indexed) {
            startIndexedFile(hasEntry);
        } else if (!m_fileOpen || !hasEntry || m_fields[FileNr] != m_fileKey[0] || m_fields[LoggedOn] != m_fileKey[1]) {
            const qint16 fileNr = number(FileNr, "file_nr");
            const FixedText<25> loggedOn(text(LoggedOn, FixedText<25>::width, "logged_on"));
            const LogFile &current = store.LogFiles[size_t(store.FilesDownloaded)];
            // Rows of one file may still differ in the padding of its date.
            if (!m_fileOpen || !hasEntry || current.FileNr != fileNr || current.LoggedOn.text() != loggedOn.text()) {
                LogFile &file = store.addFile();
                file.FileNr = fileNr;
                file.LoggedOn = loggedOn;
            }
            m_fileKey[0] = m_fields[FileNr];
            m_fileKey[1] = m_fields[LoggedOn];
        }
        m_fileOpen = hasEntry && !m_fields[FileNr].isEmpty();
        if (!hasEntry)
            return;
        const qint16 nr = number(EntryNr, "entry_nr");
        const FixedText<15> &stamp = m_stamps.stamp(m_fields[Stamp], [&] { return FixedText<15>(text(Stamp, FixedText<15>::width, "stamp")); });
        const std::optional<float> reading = readingValue(m_fields[Reading], m_localePoint);
        if (!reading)
            throw here(QStringLiteral("reading is not a number that fits single precision"));
        LogEntry &entry = store.addEntry();
        entry.Nr = nr;
        entry.Stamp = stamp;
        entry.Reading = *reading;
    }

    // With file_index, a file starts where the index changes; its rows agree on the file's
    // number and date.
    void startIndexedFile(bool hasEntry)
    {
        const QByteArray &index = m_fields[FileIndex];
        const bool sameIndex = m_fileOpen && index == m_fileKey[0];
        if (sameIndex && hasEntry && m_fields[FileNr] == m_fileKey[1] && m_fields[LoggedOn] == m_fileKey[2])
            return;
        LogStore &store = m_opened.store;
        const qint16 fileNr = number(FileNr, "file_nr");
        const FixedText<25> loggedOn(text(LoggedOn, FixedText<25>::width, "logged_on"));
        if (index.isEmpty() || index.startsWith('0') || !std::all_of(index.begin(), index.end(), isDigit))
            throw here(QStringLiteral("file_index is not a whole number from 1 up where file_nr is given"));
        if (sameIndex) {
            const LogFile &current = store.LogFiles[size_t(store.FilesDownloaded)];
            if (!hasEntry)
                throw here(QStringLiteral("a row without an entry among the entries of file_index %1").arg(QString::fromUtf8(m_fileKey[0])));
            if (current.FileNr != fileNr || current.LoggedOn.text() != loggedOn.text())
                throw here(QStringLiteral("file_nr or logged_on differs from the rows before it with file_index %1").arg(QString::fromUtf8(m_fileKey[0])));
            return;
        }
        LogFile &file = store.addFile();
        file.FileNr = fileNr;
        file.LoggedOn = loggedOn;
        m_fileKey[0] = index;
        m_fileKey[1] = m_fields[FileNr];
        m_fileKey[2] = m_fields[LoggedOn];
    }

    LineReader &m_lines;
    OpenedLogs &m_opened;
    char m_separator;
    bool m_indexed = false; // the CSV has file_index
    qsizetype m_columns = 0;
    QByteArray m_localePoint;
    QList<QByteArray> m_fields;
    qsizetype m_count = 0;
    qint64 m_rowLine = 0;
    bool m_fileOpen = false;   // the last row was an entry of a file, which later rows may continue
    QByteArray m_fileKey[3];   // that file's file_nr and logged_on as written; with file_index: it, file_nr, logged_on
    StampCache m_stamps;
};

// What the system reports as available; unbounded where it does not tell.
qint64 systemMemoryAvailable()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine()) {
            if (line.startsWith("MemAvailable:"))
                return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return std::numeric_limits<qint64>::max();
}

// UTF-16 text, told by its byte order mark or by a NUL beside every other character.
bool isUtf16(QByteArrayView start)
{
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF"))
        return true;
    return start.size() >= 4 && ((start[0] != 0 && start[1] == 0 && start[3] == 0) || (start[0] == 0 && start[1] != 0 && start[2] == 0));
}

// True when the first line, which holds no CR of its own, ends in a CR without an LF.
bool endsLinesInCrAlone(QByteArrayView start)
{
    const qsizetype cr = start.indexOf('\r');
    return cr >= 0 && cr + 1 < start.size() && start[cr + 1] != '\n';
}

} // namespace

OpenedLogs readLogFile(QIODevice &in, const QLocale &locale, qint64 memoryAvailable)
{
    const QByteArray start = in.peek(4096);
    const QByteArray csvStart = start.startsWith(kByteOrderMark) ? start.mid(kByteOrderMark.size()) : start;
    if (isUtf16(start))
        throw atLine(1, QStringLiteral("the file is UTF-16 text; LMRK reads its files as written, a CSV in UTF-8 and "
                                       "a saved datalog file in one byte per character"));
    OpenedLogs opened;
    qint64 memoryPerByte = 0;
    if (start.startsWith("Loftmere Handheld Saved")) {
        opened.format = OpenedLogs::Format::SavedDatalog;
        memoryPerByte = kSavedMemoryPerByte;
    } else if (csvStart.startsWith("serial,") || csvStart.startsWith("serial;")) {
        opened.format = OpenedLogs::Format::Csv;
        memoryPerByte = kCsvMemoryPerByte;
    } else if (start.isEmpty()) {
        throw atLine(1, QStringLiteral("the file is empty"));
    } else {
        throw atLine(1, QStringLiteral("this is neither a saved datalog file nor a CSV export of LMRK"));
    }

    if (endsLinesInCrAlone(start)) {
        throw atLine(1, opened.format == OpenedLogs::Format::Csv
                            ? QStringLiteral("the lines end in CR alone; a CSV is read with CR LF or LF line ends")
                            : QStringLiteral("the lines end in CR alone; a saved datalog file has CR LF line ends"));
    }

    if (!in.isSequential() && in.size() > memoryAvailable / memoryPerByte) {
        throw Failure(QStringLiteral("the file is too large to open: it needs about %1 MB of memory, and %2 MB are available")
                          .arg(in.size() / (1 << 20) * memoryPerByte)
                          .arg(memoryAvailable / (1 << 20)));
    }

    const bool csv = opened.format == OpenedLogs::Format::Csv;
    LineReader lines(in, csv ? kCsvRowLimit : kSavedLineLimit,
                     csv ? QStringLiteral("a row longer than %1 bytes").arg(kCsvRowLimit)
                         : QStringLiteral("a line longer than any line of a saved datalog file"));
    try {
        if (csv) {
            if (start.startsWith(kByteOrderMark))
                in.skip(kByteOrderMark.size());
            CsvReader(lines, opened, csvStart.at(6), locale).read();
        } else {
            SavedDatalogReader(lines, opened.store, locale).read();
        }
    } catch (const std::bad_alloc &) {
        throw atLine(lines.number(), QStringLiteral("there is not enough memory to hold the file"));
    }
    return opened;
}

OpenedLogs readLogFile(const QString &path, const QLocale &locale)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(file.errorString());
    return readLogFile(file, locale, systemMemoryAvailable());
}

} // namespace lmrk::exchange_formats
