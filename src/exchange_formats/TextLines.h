#pragma once

#include "text/Failure.h"
#include "store/LogStore.h"
#include "text/FixedText.h"

#include <QByteArray>
#include <QHash>
#include <QStringView>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace lmrk::exchange_formats {

// What the saved datalog file and the CSV share.

text::Failure atLine(qint64 line, const QString &why);

// Creates the file at `path` and lets `write` fill it; a file of that name is replaced
// only once the new one is complete, except in a folder where no new file can be made:
// there a writable file is written in place. Raises a Failure "Cannot write PATH: why"
// when the file cannot be made or `write` raises one.
void writeReplacing(const QString &path, const std::function<void(QIODevice &)> &write);

// A new file that could not be written, with the system's reason; lasting when that
// reason does not pass by itself (no right to write, a read-only file system, a name the
// folder refuses, a file where the folder should be), unlike a folder that is away or a
// disk that is full.
class NewFileFailure : public text::Failure
{
public:
    NewFileFailure(QString message, bool lasting);
    bool lasting() const { return m_lasting; }

private:
    bool m_lasting;
};

// How the file writeNewFile() writes aside is named: hidden, in the folder it goes to.
inline const QString kPartPrefix = QStringLiteral(".lmrk-export-");
inline const QString kPartSuffix = QStringLiteral(".part");

// Writes `bytes` as a new file in `folder` named `name` + `suffix` (its dot included),
// or `name`-2, -3, … when that name is taken: a file that exists is never replaced. A
// name longer than the folder's file system takes is cut to fit, its suffix and number
// kept. The file is written aside (locked while it is written) and renamed when
// complete, so it appears whole or not at all. Returns its path; raises a
// NewFileFailure "Cannot write in FOLDER: why".
QString writeNewFile(const QString &folder, const QString &name, const QString &suffix, const QByteArray &bytes);

// Removes from `folder` the files writeNewFile() wrote aside and that no program
// writes any more (left by a program that stopped: their lock can be taken); how many
// went. On a file system without locks nothing is removed.
int removeStaleParts(const QString &folder);

// Writes all of `bytes`, also where the device takes them in parts; raises a Failure
// with the device's reason ("No space left on device") when it takes no more.
void writeWhole(QIODevice &out, QByteArrayView bytes);

// Writes a report as the clipboard has it, one byte per character; raises a Failure with
// the device's reason.
void writeReport(QIODevice &out, const QString &report);

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A whole 16-bit number: an optional "-" and digits, nothing else.
std::optional<qint16> wholeNumber(QByteArrayView text);

// A reading as the saved file or the CSV writes it: an optional "-", digits, a decimal
// separator (a dot, a comma or `localePoint`) and digits, an exponent (E or e, a sign,
// digits). Nothing else, and no magnitude beyond a float.
std::optional<float> readingValue(QByteArrayView text, QByteArrayView localePoint);

// Stamps read before, shared rather than made again: a long log repeats the same few
// thousand "hh:mm" texts, and a shared text costs neither time nor memory.
class StampCache
{
public:
    // The stamp of these bytes; `make` gives it (or raises) when they are new here.
    template <typename Make>
    const text::FixedText<15> &stamp(QByteArrayView bytes, Make make)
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
        text::FixedText<15> stamp;
        bool filled = false;
    };
    std::vector<Slot> m_slots = std::vector<Slot>(kSlots);
};

// Lines for a device, gathered and handed over in large pieces: what the saved datalog
// file and the CSV write through. The appends are inline and copy into one buffer, as a
// log of a million entries makes millions of them.
class LineWriter
{
public:
    explicit LineWriter(QIODevice &device) : m_device(device), m_bytes(new char[kCapacity]) {}

    void append(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return; // an empty view may point nowhere, and memcpy takes no null
        if (bytes.size() > kCapacity - m_used) {
            appendLarge(bytes);
            return;
        }
        std::memcpy(m_bytes.get() + m_used, bytes.data(), size_t(bytes.size()));
        m_used += bytes.size();
    }
    void append(char c) { append(QByteArrayView(&c, 1)); }

    // `text` one byte per character; a character beyond one byte becomes "?", as a
    // Latin-1 conversion makes it, and lossless() is false from then on.
    void appendLatin1(QStringView text)
    {
        if (text.size() > kCapacity - m_used)
            flush();
        if (text.size() > kCapacity - m_used) {
            for (const QChar c : text)
                appendLatin1(QStringView(&c, 1));
            return;
        }
        char *out = m_bytes.get() + m_used;
        for (const QChar c : text) {
            const char16_t unit = c.unicode();
            m_lossless = m_lossless && unit < 256;
            *out++ = unit < 256 ? char(unit) : '?';
        }
        m_used += text.size();
    }

    // `value` in decimal digits.
    void number(int value)
    {
        char digits[16];
        append(QByteArrayView(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    }

    // Ends the line with CR LF; the bytes go to the device once enough have gathered.
    void endLine()
    {
        append(QByteArrayView("\r\n", 2));
        if (m_used >= kPiece)
            flush();
    }

    // Hands over what has gathered. Raises a Failure when the device takes fewer bytes.
    void flush();

    // Whether every text appended was one byte per character.
    bool lossless() const { return m_lossless; }

private:
    static constexpr qsizetype kPiece = 1 << 16;
    static constexpr qsizetype kCapacity = 2 * kPiece;

    // Flushes first; bytes that do not fit even then go to the device directly.
    void appendLarge(QByteArrayView bytes);
    void write(QByteArrayView bytes);

    QIODevice &m_device;
    std::unique_ptr<char[]> m_bytes;
    qsizetype m_used = 0;
    bool m_lossless = true;
};

// The lines of a device, numbered from 1, each at most `longest` bytes before its LF.
class LineReader
{
public:
    LineReader(QIODevice &in, qsizetype longest, QString tooLong)
        : m_in(in), m_buffer(size_t(longest) + 2), m_tooLong(std::move(tooLong)) {}

    // The next line without its LF; false at the end of the device.
    bool next(QByteArrayView &line);

    bool endedByLf() const { return m_endedByLf; }
    qint64 number() const { return m_number; }

private:
    QIODevice &m_in;
    std::vector<char> m_buffer;
    QString m_tooLong;
    qint64 m_number = 0;
    bool m_endedByLf = false;
};

// Keeps the logs a reader holds within the memory available: each file and entry is
// counted, before it is added, at what it takes at most. Measured on opening a million of
// each: an entry takes 35 bytes (its 32 and the spare room of an array that doubles), a
// file without entries 201 (its place in the file array while that doubles and moves,
// and its date text); the counts allow for an array that has just doubled. A stamp text
// not shared with an earlier entry takes 64 bytes more.
class MemoryGuard
{
public:
    static constexpr qint64 kPerEntry = 2 * qint64(sizeof(store::LogEntry));
    static constexpr qint64 kPerFile = 3 * qint64(sizeof(store::LogFile)) + 96;
    static constexpr qint64 kPerText = 64;

    explicit MemoryGuard(qint64 available) : m_available(available) {}

    // Raise "line N: ..." when one more would not fit.
    void addFile(qint64 line) { take(kPerFile, line); }
    void addEntry(qint64 line) { take(kPerEntry, line); }
    void addText(qint64 line) { take(kPerText, line); }

private:
    void take(qint64 bytes, qint64 line);

    qint64 m_available;
    qint64 m_used = 0;
};

} // namespace lmrk::exchange_formats
