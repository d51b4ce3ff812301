#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

class QIODevice;

namespace lmrk::store {
class LogFile;
class LogStore;
}

namespace lmrk::exchange_formats {

class LineReader;
class MemoryGuard;

// The saved datalog file of File, Save...: one byte per character, CR LF after every
// line. The heading, the save time, then for every file its header, its date, its
// entries and "Log Ends". The clipboard reports show each file with the same lines.

// The lines of one file without its closing line, each followed by CR LF: the header,
// "Logged On: " with all 25 characters of the date, and its first `entries` entries
// (number, TAB, all 15 characters of the stamp, TAB, reading in `locale`).
void appendLogFile(QString &out, const store::LogFile &file, qsizetype entries, const QLocale &locale);

// Every file of the download, 1..FilesDownloaded, each closed by "Log Ends" and CR LF:
// what the saved file and Copy All Logs hold between their first and last lines.
void appendAllFiles(QString &out, const store::LogStore &store, const QLocale &locale);

// Writes the whole saved datalog file to `device`, in large pieces. Raises a Failure when
// the device takes fewer bytes than given.
void writeSavedDatalog(QIODevice &device, const store::LogStore &store, const QDateTime &savedAt,
                       const QString &timeSeparator, const QLocale &locale = QLocale());

// The same as bytes.
QByteArray savedDatalogBytes(const store::LogStore &store, const QDateTime &savedAt, const QString &timeSeparator,
                             const QLocale &locale = QLocale());

// Writes the saved datalog file to `path`, as writeDatalogFile writes bytes.
void saveDatalogFile(const QString &path, const store::LogStore &store, const QDateTime &savedAt,
                     const QString &timeSeparator, const QLocale &locale = QLocale());

// Writes `bytes` (or `text` one byte per character); an existing file is replaced only once the new
// one is complete, except in a folder where no new file can be made: there a writable
// file is written in place. Raises a Failure when the file cannot be written.
void writeDatalogFile(const QString &path, const QByteArray &bytes);
void writeDatalogFile(const QString &path, const QString &text);

// Raises the Failure writeDatalogFile would raise for want of a place to write `path`,
// touching no file: for a front end that checks its output before a long download.
void checkWritable(const QString &path);

// Reads the lines of a saved datalog file, every line as savedDatalogBytes writes it,
// into `store` (readings with a dot, a comma or `locale`'s decimal separator), within
// what `guard` allows. Raises a Failure "line N: why" where the file is not such a file.
void readSavedDatalog(LineReader &lines, store::LogStore &store, MemoryGuard &guard, const QLocale &locale);

// The first bytes of every saved datalog file.
bool startsSavedDatalog(QByteArrayView start);

} // namespace lmrk::exchange_formats
