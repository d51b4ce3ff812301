#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lmrk::store {
class LogStore;
}

namespace lmrk::cli {

class CommandParser;

// The files a command writes from the store: each one tried before the instrument or the
// archive is asked, then written with the reports' own writer (a file is replaced only
// once the new one is complete).
class OutputFiles
{
public:
    // --report FILE and --save FILE, which download and archive export share.
    static QCommandLineOption reportOption();
    static QCommandLineOption saveOption();

    // The files `parser` was asked for, their texts taken from `store` when they are
    // written. The report is what Copy All Logs puts on the clipboard, unless
    // `clipboard` then holds the report a debug listing put there.
    OutputFiles(const CommandParser &parser, const store::LogStore &store, std::function<QString()> clipboard);

    bool isEmpty() const { return m_files.isEmpty(); }

    // Raises the Failure of the first file that cannot be written.
    void check() const;

    struct Written
    {
        QStringList paths;    // written whole
        QStringList failures; // the message of each that was not
    };
    Written write() const;

private:
    struct File
    {
        QString path;
        std::function<QString()> text;
    };
    QList<File> m_files;
};

} // namespace lmrk::cli
