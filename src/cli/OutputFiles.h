#pragma once

#include "reports/DownloadExport.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

namespace lmrk::store {
class LogStore;
}

namespace lmrk::cli {

class CommandParser;

// The files a command writes from the store: each one tried before the instrument or the
// archive is asked, then written with the reports' own writer (a file is replaced only
// once the new one is complete). "-" as a file name is standard output.
class OutputFiles
{
public:
    // --report FILE, --save FILE, --csv FILE and --csv-semicolon FILE, which download
    // and archive export share.
    static QList<QCommandLineOption> options();

    // The files `parser` was asked for, taken from what `store`, `debugReport` and
    // `serial` hold when they are written. The report is what Copy All Logs puts on
    // the clipboard, or the debug report where a debug listing left one; the CSV is what
    // Export CSV... writes of all logs, naming the instrument by its serial number.
    OutputFiles(const CommandParser &parser, const store::LogStore &store, const QString &debugReport,
                const QString &serial);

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
};

} // namespace lmrk::cli
