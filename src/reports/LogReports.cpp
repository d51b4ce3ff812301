#include "LogReports.h"

#include "store/LogStore.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"
#include "text/TextRules.h"

#include <QFileInfo>
#include <QSaveFile>

namespace lmrk::reports {

using namespace lmrk::text;
using store::LogEntry;
using store::LogFile;
using store::LogStore;

namespace {

QString entryLine(const LogEntry &entry, const QLocale &locale)
{
    return decimal(entry.Nr) + TAB + entry.Stamp.text() + TAB + singleToText(entry.Reading, locale);
}

// The file header, its entries and the closing line, each line followed by CR LF.
void appendFile(QString &out, const LogFile &file, qsizetype entries, const QLocale &locale)
{
    out += QStringLiteral("Loftmere Datalog file nr:") + decimal(file.FileNr) + CRLF;
    out += QStringLiteral("Logged On: ") + file.LoggedOn.text() + CRLF;
    for (const LogEntry &entry : file.entries().first(size_t(entries)))
        out += entryLine(entry, locale) + CRLF;
}

// Every file of the download, each closed by "Log Ends".
void appendAllFiles(QString &out, const LogStore &store, const QLocale &locale)
{
    for (const LogFile &file : store.files()) {
        appendFile(out, file, file.Count(), locale);
        out += QStringLiteral("Log Ends") + CRLF;
    }
}

} // namespace

QString currentLogReport(const LogStore &store, qsizetype slot, qsizetype rowsInView, const QLocale &locale)
{
    static const LogFile emptyFile;
    const LogFile *file = store.file(slot);
    if (file == nullptr)
        file = &emptyFile;
    QString out;
    appendFile(out, *file, qBound<qsizetype>(0, rowsInView, qsizetype(file->Count())), locale);
    return out + QStringLiteral("Log ends");
}

QString allLogsReport(const LogStore &store, const QLocale &locale)
{
    QString out = QStringLiteral("Loftmere Logged data") + CRLF;
    appendAllFiles(out, store, locale);
    return out + QStringLiteral("End Of Data") + CRLF;
}

QString savedDatalogText(const LogStore &store, const QDateTime &savedAt, const QString &timeSeparator,
                         const QLocale &locale)
{
    QString out = QStringLiteral("Loftmere Handheld Saved Datalog file ") + CRLF;
    out += formatPattern(savedAt, QStringLiteral("DD:MM:YYYY"), timeSeparator) + TAB
        + formatPattern(savedAt, QStringLiteral("hh:mm:ss"), timeSeparator) + CRLF;
    appendAllFiles(out, store, locale);
    return out;
}

void writeDatalogFile(const QString &path, const QString &text)
{
    QSaveFile file(path);
    // A writable file in a folder the user may not write to cannot be replaced by a new
    // one; it is then written in place.
    file.setDirectWriteFallback(true);
    const QByteArray bytes = text.toLatin1();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

void checkWritable(const QString &path)
{
    QSaveFile probe(path);
    if (probe.open(QIODevice::WriteOnly)) {
        probe.cancelWriting();
        return;
    }
    // Where the folder takes no new file, writeDatalogFile writes an existing file in place.
    const QFileInfo existing(path);
    if (!(existing.isFile() && existing.isWritable()))
        throw Failure(QStringLiteral("Cannot write %1: %2").arg(path, probe.errorString()));
}

} // namespace lmrk::reports
