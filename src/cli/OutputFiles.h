#pragma once

#include "reports/DownloadExport.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QIODevice;

namespace lmrk::store {
class LogStore;
}

namespace lmrk::cli {

class CommandParser;

// Writes what `fill` puts into a buffer to standard output. Raises StandardOutputClosed
// when its reader went away, a Failure when it cannot take the bytes for another reason.
void writeStandardOutput(const std::function<void(QIODevice &)> &fill);

// The files a command writes from the store: each one tried before the instrument or the
// archive is asked, then written with the reports' own writer (a file is replaced only
// once the new one is complete). "-" as a file name is standard output.
class OutputFiles
{
public:
    // --report FILE, --save FILE, --csv FILE and --csv-semicolon FILE, which download
    // and archive export share.
    static QList<QCommandLineOption> options();

    // --csv FILE and --csv-semicolon FILE alone, for a command that writes only CSV.
    static QList<QCommandLineOption> csvOptions();

    // The files `parser` was asked for, taken from what `store`, `debugReport` and
    // `serial` hold when they are written. The report is what Copy All Logs puts on
    // the clipboard, or the debug report where a debug listing left one; the CSV is what
    // Export CSV... writes of all logs, naming the instrument by its serial number; for
    // an instrument's history, with the columns `origins` fills (see reports::ExportedDownload).
    // Only the options `parser` offers are looked at.
    OutputFiles(const CommandParser &parser, const store::LogStore &store, const QString &debugReport,
                const QString &serial, const std::vector<exchange_formats::LogOrigin> *origins = nullptr);

    bool isEmpty() const { return m_files.isEmpty(); }

    // How many of the files asked for are standard output ("-").
    qsizetype toStandardOutput() const;

    // Raises the Failure of the first file that cannot be written.
    void check() const;

    struct Written
    {
        QStringList paths;    // written whole ("standard output" for "-")
        QStringList failures; // the message of each that was not
        bool standardOutputClosed = false; // "-" went to a reader that had gone away (no failure)
    };
    Written write() const;

    // For a command that writes nothing else: check(), its failure said; OutputNotWritten
    // then, else Done.
    int tryEach() const;

    // For a command that writes nothing else: write(), each failure said; the command's
    // exit code (OutputNotWritten, OutputClosed or Done).
    int writeEach() const;

private:
    struct File
    {
        QString path;
        reports::ExportKind kind;
    };
    QList<File> m_files;
    const store::LogStore &m_store;
    const QString &m_debugReport;
    const QString &m_serial;
    const std::vector<exchange_formats::LogOrigin> *m_origins;
};

} // namespace lmrk::cli
