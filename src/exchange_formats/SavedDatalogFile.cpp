/*
 * Writes and reads the saved datalog file. One set of append functions, overloaded for a QString
 * and for a LineWriter, builds the lines for clipboard text and for file bytes, so both carry the
 * same lines. ReadingTexts caches the text of each reading. appendAllFiles first writes bytes into
 * the string through a WideningDevice, and appends text instead when a character was lost.
 * SavedDatalogReader reads line by line from a LineReader and checks each CR LF. It charges every
 * file and entry to a MemoryGuard before adding it to the LogStore.
 */
#include "SavedDatalogFile.h"

#include "TextLines.h"
#include "store/LogStore.h"
#include "text/DateTimePattern.h"
#include "text/TextRules.h"

#include <QBuffer>
#include <QFileInfo>
#include <QSaveFile>
#include <charconv>

namespace lmrk::exchange_formats {

using store::LogEntry;
using store::LogFile;
using store::LogStore;
using text::Failure;
using text::FixedText;

namespace {

// The heading must match in full, trailing space included; startsSavedDatalog looks only at its
// first words.
const QByteArray kHeading = QByteArrayLiteral("Loftmere Handheld Saved Datalog file ");
const QByteArray kFileHeader = QByteArrayLiteral("Loftmere Datalog file nr:");
const QByteArray kLoggedOn = QByteArrayLiteral("Logged On: ");
const QByteArray kLogEnds = QByteArrayLiteral("Log Ends");

// Readings as text, each made once: a log repeats the same few hundred readings, and
// the text rule for a reading is slow next to writing it.
class ReadingTexts
{
public:
    explicit ReadingTexts(const QLocale &locale) : m_locale(locale) {}

    // A direct-mapped cache keyed by the float's bit pattern. The low 12 bits of bits ^ (bits >>
    // 13) pick one of 4096 slots, and a different reading landing in a taken slot replaces it.
    const QString &text(float reading)
    {
        const quint32 bits = std::bit_cast<quint32>(reading);
        Slot &slot = m_slots[(bits ^ (bits >> 13)) & (kSlots - 1)];
        // The filled flag is needed because bits 0 is a real reading (0.0) and would otherwise
        // match an empty slot.
        if (!slot.filled || slot.bits != bits) {
            slot.text = text::singleToText(reading, m_locale);
            slot.latin1 = slot.text.toLatin1();
            slot.bits = bits;
            slot.filled = true;
        }
        // lastLatin1 reads this pointer, so it needs a call to text() first and always refers to
        // that call's reading.
        m_last = &slot;
        return slot.text;
    }
    // The Latin-1 form of the text last asked for.
    const QByteArray &lastLatin1() const { return m_last->latin1; }

private:
    // A power of two, so that masking with kSlots - 1 picks a slot.
    static constexpr size_t kSlots = 4096;
    struct Slot
    {
        QString text;
        QByteArray latin1;
        quint32 bits = 0;
        bool filled = false;
    };
    QLocale m_locale;
    std::vector<Slot> m_slots = std::vector<Slot>(kSlots);
    const Slot *m_last = nullptr;
};

// What the lines are written into: text for the clipboard, bytes for the file (a
// character beyond one byte becomes "?", as a Latin-1 conversion makes it).
void appendLatin1(QString &out, QByteArrayView bytes)
{
    out.append(QLatin1StringView(bytes));
}
void appendText(QString &out, const QString &text)
{
    out.append(text);
}
void appendLatin1(LineWriter &out, QByteArrayView bytes)
{
    out.append(bytes);
}
void appendText(LineWriter &out, const QString &text)
{
    out.appendLatin1(text);
}
void endLine(QString &out)
{
    out.append(QLatin1StringView("\r\n"));
}
void endLine(LineWriter &out)
{
    out.endLine();
}
void appendReading(QString &out, ReadingTexts &readings, float reading)
{
    out.append(readings.text(reading));
}
void appendReading(LineWriter &out, ReadingTexts &readings, float reading)
{
    // The call fills the slot, and the slot's stored Latin-1 bytes are written. The conversion
    // thus happens once per distinct reading rather than once per entry.
    readings.text(reading);
    out.append(readings.lastLatin1());
}

// Takes Latin-1 bytes and appends them to a text.
class WideningDevice : public QIODevice
{
public:
    // Opened at construction, so a LineWriter can write to it at once.
    explicit WideningDevice(QString &text) : m_text(text) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // Each byte becomes one character, so the string receives exactly the Latin-1 text.
        m_text.append(QLatin1StringView(data, size));
        return size;
    }

private:
    QString &m_text;
};

template <typename Out>
void appendNumber(Out &out, int value)
{
    // Sixteen characters hold any int with its sign. to_chars returns the end of what it wrote,
    // and the length is taken from that.
    char digits[16];
    appendLatin1(out, QByteArrayView(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

template <typename Out>
void appendFileLines(Out &out, const LogFile &file, qsizetype entries, ReadingTexts &readings)
{
    appendLatin1(out, kFileHeader);
    appendNumber(out, file.FileNr);
    endLine(out);
    appendLatin1(out, kLoggedOn);
    appendText(out, file.LoggedOn.text());
    endLine(out);
    // `entries` must not exceed the file's entry count, since first() takes that many.
    for (const LogEntry &entry : file.entries().first(size_t(entries))) {
        appendNumber(out, entry.Nr);
        appendLatin1(out, "\t");
        appendText(out, entry.Stamp.text());
        appendLatin1(out, "\t");
        appendReading(out, readings, entry.Reading);
        endLine(out);
    }
}

// An entry line is about 25 characters; reserving for all spares the copies of a growing text.
qsizetype expectedSize(const LogStore &store)
{
    // For 3 files and 1000 entries this reserves 64 + 240 + 28000 = 28304 characters.
    return 64 + store.FilesDownloaded * 80 + store.entryTotal() * 28;
}

template <typename Out>
void appendEveryFile(Out &out, const LogStore &store, const QLocale &locale)
{
    // One cache serves the whole store, so a reading that repeats across files is formatted once.
    ReadingTexts readings(locale);
    for (const LogFile &file : store.files()) {
        appendFileLines(out, file, file.Count(), readings);
        appendLatin1(out, kLogEnds);
        endLine(out);
    }
}

// The saved datalog file, line by line, exactly as savedDatalogBytes writes it.
class SavedDatalogReader
{
public:
    // The locale's decimal point, as a byte, is tried after dot and comma when a reading is
    // parsed.
    SavedDatalogReader(LineReader &lines, LogStore &store, MemoryGuard &guard, const QLocale &locale)
        : m_lines(lines), m_store(store), m_guard(guard), m_localePoint(locale.decimalPoint().toLatin1()) {}

    void read()
    {
        // next() read nothing here, so the missing line's number is given directly.
        if (!next())
            throw atLine(1, QStringLiteral("the file is empty"));
        if (m_line != kHeading)
            throw here(QStringLiteral("this is not the heading of a saved datalog file"));
        if (!next())
            throw atLine(2, QStringLiteral("the file ends before the line with the save time"));
        if (!isSaveTime(m_line))
            throw here(QStringLiteral("this is not a save time (day, month, year, TAB, hours, minutes, seconds)"));
        // Every remaining line must begin a file; each file consumes its lines up to its "Log
        // Ends".
        while (next())
            readFile();
    }

private:
    // The next line without its CR LF; false at the end of the file.
    bool next()
    {
        // LineReader strips the LF, so the CR is still there. It is checked and chopped below. A
        // last line without LF means the file was cut short.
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
    // The end came after the current line, so the Failure names the line that should have
    // followed.
    Failure beyondTheEnd(const QString &why) const { return atLine(m_lines.number() + 1, why); }

    static bool isSaveTime(QByteArrayView line)
    {
        // Only the digit positions are checked: day 0-1, month 3-4, year 6-9, TAB at 10, hour
        // 11-12, and the seconds as the last two characters. The separators come from the writer's
        // timeSeparator and are not checked.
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
        // The guard is charged before the store grows, so a file over the limit stops reading
        // before it is added.
        m_guard.addFile(m_lines.number());
        LogFile &file = m_store.addFile();
        file.FileNr = *number;
        const QString name = QStringLiteral("file nr:%1").arg(*number);

        if (!next())
            throw beyondTheEnd(QStringLiteral("the file ends after the header of %1, before its \"Log Ends\"").arg(name));
        // The date is a fixed-width field, so the line must be exactly the label plus that width;
        // its padding spaces belong to the date.
        if (!m_line.startsWith(kLoggedOn) || m_line.size() != kLoggedOn.size() + file.LoggedOn.width)
            throw here(QStringLiteral("expected \"Logged On: \" and 25 characters"));
        // fromLatin1 makes one character of each byte, the reverse of appendText on the way out.
        file.LoggedOn = QString::fromLatin1(m_line.sliced(kLoggedOn.size()));

        for (;;) {
            if (!next())
                throw beyondTheEnd(QStringLiteral("the file ends inside %1, before its \"Log Ends\"").arg(name));
            if (m_line == kLogEnds)
                return;
            // A header before "Log Ends" means the previous file was never closed; it is reported
            // instead of being read as a bad entry.
            if (m_line.startsWith(kFileHeader))
                throw here(QStringLiteral("a file header inside %1, which has no \"Log Ends\"").arg(name));
            readEntry();
        }
    }

    // Nr, TAB, the stamp's 15 characters, TAB, the reading.
    void readEntry()
    {
        // The first TAB ends the number. The stamp is fixed-width, so the second TAB must sit
        // exactly 16 bytes after the first. "12", TAB, a 15-byte stamp, TAB, "91.7" has its TABs
        // at 2 and 18 and its reading from 19.
        const qsizetype tab = m_line.indexOf('\t');
        const qsizetype stampWidth = FixedText<15>::width;
        if (tab < 0 || m_line.size() <= tab + stampWidth + 1 || m_line[tab + stampWidth + 1] != '\t')
            throw here(QStringLiteral("neither \"Log Ends\" nor an entry of 3 fields (number, TAB, a stamp of "
                                      "15 characters, TAB, reading)"));
        const std::optional<qint16> nr = wholeNumber(m_line.first(tab));
        if (!nr)
            throw here(QStringLiteral("the entry number is not a whole number from -32768 to 32767"));
        // An empty reading, from a line that ends at the second TAB, fails here.
        const std::optional<float> reading = readingValue(m_line.sliced(tab + stampWidth + 2), m_localePoint);
        if (!reading)
            throw here(QStringLiteral("the reading is not a number that fits single precision"));
        // Charged before the entry is added, as for files.
        m_guard.addEntry(m_lines.number());
        LogEntry &entry = m_store.addEntry();
        entry.Nr = *nr;
        const QByteArrayView stamp = m_line.sliced(tab + 1, stampWidth);
        // The guard is charged for a stamp's text only when m_stamps calls the lambda to make one.
        entry.Stamp = m_stamps.stamp(stamp, [&] {
            m_guard.addText(m_lines.number());
            return FixedText<15>(QString::fromLatin1(stamp));
        });
        entry.Reading = *reading;
    }

    LineReader &m_lines;
    LogStore &m_store;
    MemoryGuard &m_guard;
    QByteArray m_localePoint;
    QByteArrayView m_line;
    StampCache m_stamps;
};

} // namespace

void appendLogFile(QString &out, const LogFile &file, qsizetype entries, const QLocale &locale)
{
    // Each call starts a fresh cache, so nothing is shared between calls.
    ReadingTexts readings(locale);
    appendFileLines(out, file, entries, readings);
}

void appendAllFiles(QString &out, const LogStore &store, const QLocale &locale)
{
    // Written as bytes and widened a piece at a time, quicker than text appended a field
    // at a time; unless a text holds a character beyond one byte (a log opened from a
    // CSV may), which the clipboard shows as it is.
    const qsizetype start = out.size();
    out.reserve(start + expectedSize(store));
    WideningDevice widened(out);
    LineWriter writer(widened);
    appendEveryFile(writer, store, locale);
    // Pushes the last buffered piece into the string before the writer's loss is checked and
    // before `out` can be appended to again.
    writer.flush();
    // When the writer reports a loss, the byte pass is cut back to `start` and written again as
    // text, which keeps each character as it is.
    if (writer.lossless())
        return;
    out.truncate(start);
    appendEveryFile(out, store, locale);
}

void writeSavedDatalog(QIODevice &device, const LogStore &store, const QDateTime &savedAt, const QString &timeSeparator,
                       const QLocale &locale)
{
    LineWriter out(device);
    appendLatin1(out, kHeading);
    endLine(out);
    // The save-time line: date and time joined by a TAB, in the layout isSaveTime checks.
    appendText(out, text::formatPattern(savedAt, QStringLiteral("DD:MM:YYYY"), timeSeparator) + text::TAB
                        + text::formatPattern(savedAt, QStringLiteral("hh:mm:ss"), timeSeparator));
    endLine(out);
    appendEveryFile(out, store, locale);
    // Without this flush the last buffered piece would never reach the device.
    out.flush();
}

QByteArray savedDatalogBytes(const LogStore &store, const QDateTime &savedAt, const QString &timeSeparator,
                             const QLocale &locale)
{
    // The buffer holds its own byte array, which data() returns once writing is done.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writeSavedDatalog(buffer, store, savedAt, timeSeparator, locale);
    return buffer.data();
}

void saveDatalogFile(const QString &path, const LogStore &store, const QDateTime &savedAt, const QString &timeSeparator,
                     const QLocale &locale)
{
    // writeReplacing gives the writer a QSaveFile and commits it only after the lambda returns.
    writeReplacing(path, [&](QIODevice &file) { writeSavedDatalog(file, store, savedAt, timeSeparator, locale); });
}

void writeDatalogFile(const QString &path, const QByteArray &bytes)
{
    writeReplacing(path, [&](QIODevice &file) { writeWhole(file, bytes); });
}

void writeDatalogFile(const QString &path, const QString &text)
{
    // toLatin1 makes one byte of each character.
    writeDatalogFile(path, text.toLatin1());
}

void checkWritable(const QString &path)
{
    QSaveFile probe(path);
    // A probe that opens is cancelled at once, so no temporary file stays behind and the target is
    // left as it was.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.cancelWriting();
        return;
    }
    // Where the folder takes no new file, writeDatalogFile writes an existing file in place.
    const QFileInfo existing(path);
    // Fails only when no new file can be made and there is also no writable file already there to
    // write in place.
    if (!(existing.isFile() && existing.isWritable()))
        throw Failure(QStringLiteral("Cannot write %1: %2").arg(path, probe.errorString()));
}

void readSavedDatalog(LineReader &lines, LogStore &store, MemoryGuard &guard, const QLocale &locale)
{
    SavedDatalogReader(lines, store, guard, locale).read();
}

bool startsSavedDatalog(QByteArrayView start)
{
    // Only the heading's first words are matched, so that read() can give a precise message when
    // the rest of the heading differs.
    return start.startsWith("Loftmere Handheld Saved");
}

} // namespace lmrk::exchange_formats
