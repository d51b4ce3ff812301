/*
 * Carries out the window's File commands: saving the held logs as a datalog file, opening a log
 * file into the session, and exporting the logs as CSV or as a PDF report. Each command gets its
 * path from the window's dialogs service and stops on an empty path. Save instead turns an empty
 * path into its "Not Saved" message. A text::Failure thrown while reading or writing becomes a
 * message box, and a successful write ends in confirmWritten. Open is refused while a download
 * runs. The PDF export writes its file only inside the callback that withArchiveReport hands the
 * archive's report to.
 */
#include "LMRK.h"

#include "FileNames.h"
#include "ListBox.h"
#include "RecentLog.h"
#include "ArchiveLimits.h"
#include "drawing/PdfReport.h"
#include "drawing/ReportAnalysis.h"
#include "settings/Settings.h"
#include "exchange_formats/CsvFile.h"
#include "exchange_formats/LogFileReader.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "text/DateTimePattern.h"
#include "text/Failure.h"

#include <QDir>
#include <QFileInfo>

// The window's file commands: Save..., Open..., Export CSV... and Export PDF....
namespace lmrk::window {

using namespace lmrk::exchange_formats;
using namespace lmrk::text;

FileNaming LMRK::fileNaming() const
{
    // Suggested names are built from the session's serial and today's date on the services clock,
    // so a test clock gives fixed names.
    return {m_session.serial(), m_services.clock.now().date()};
}

void LMRK::confirmWritten(const QString &path)
{
    // Records the written file's folder under the Save folder setting, then logs the
    // native-separator path in the status list and scrolls to it.
    rememberFolder(settings::Folder::Save, path);
    AddStatus(QStringLiteral("Saved to ") + QDir::toNativeSeparators(path));
    ScrollStatus();
}

void LMRK::mnuSave_Click()
{
    // As it always was, the dialog does not ask before it names a file that exists.
    const QString name = askFileToWrite(m_services.dialogs, this,
                                        {{QStringLiteral("Text Files(*.txt)"), QStringLiteral("Data Files (*.dat)")},
                                         {QStringLiteral("txt"), QStringLiteral("dat")},
                                         fileNaming(),
                                         Dialogs::Replace::Silently});
    // A cancelled dialog is thrown as a Failure, so cancelling and a failed write both end in the
    // same "Not Saved" message and neither reaches confirmWritten.
    try {
        if (name.isEmpty())
            throw text::Failure(QStringLiteral("cancelled"));
        // The file is stamped with the current clock time and written with the window's time
        // separator.
        exchange_formats::saveDatalogFile(name, m_store, m_services.clock.now(), timeSeparator());
    } catch (const text::Failure &) {
        m_services.dialogs.message(this, QStringLiteral("Not Saved"), kTitle);
        return;
    }
    confirmWritten(name);
}

void LMRK::openLogFile()
{
    // While a download is running the command returns before any file dialog is shown.
    if (refusedWhileBusy(QStringLiteral("Not Opened: a download is running.")))
        return;
    const QString path = m_services.dialogs.openFileName(this, {QStringLiteral("LMRK Logs (*.txt *.dat *.csv)"), QStringLiteral("All Files (*)")},
                                                         startFolder(settings::Folder::Open));
    if (path.isEmpty())
        return;
    // The folder is recorded before the read, so it is kept even when the file turns out
    // unreadable.
    rememberFolder(settings::Folder::Open, path);
    const QString name = QFileInfo(path).fileName();
    OpenedLogs opened;
    try {
        opened = readLogFile(path);
    } catch (const Failure &failure) {
        // The message shows the bare file name, then the reader's failure text on a second line.
        m_services.dialogs.message(this, QStringLiteral("Not Opened: ") + name + QLatin1Char('\n') + failure.message(), kTitle);
        return;
    }
    // A saved datalog file names no instrument: the label shows what it shows at start-up.
    if (m_session.load(std::move(opened.store), opened.serial, QStringLiteral("Opened ") + name)) {
        // Only a load the session accepted changes the shown origin. The storedId of 0 marks the
        // logs as not stored, which later makes exportPdf build the report text from this
        // description.
        m_shownOrigin = {0, archive::Source::Settings, QStringLiteral("opened from the file %1").arg(QDir::toNativeSeparators(path))};
        showLoaded(name);
    }
}

void LMRK::exportCsv()
{
    CsvOptions options;
    options.serial = m_session.serial();
    // The all-or-current question is asked only when the entry view holds lines; otherwise every
    // log is exported. A negative choice cancels, and 1 ("Current Log") limits the export to the
    // selected file with as many entries as the view shows.
    if (LData->count() > 0) {
        const int choice = m_services.dialogs.choose(this, QStringLiteral("Export all logs, or only the log shown in the entry view?"),
                                                     kTitle, {QStringLiteral("All Logs"), QStringLiteral("Current Log")});
        if (choice < 0)
            return;
        if (choice == 1)
            options.only = ShownLog{SelectedFile, LData->count()};
    }
    qsizetype flavour = 0;
    const QString csv = QStringLiteral("csv");
    // flavour receives the index of the filter the user picked, and the filters are labelled for
    // the locale's decimal point.
    const QString path = askFileToWrite(m_services.dialogs, this, {csvFilters(options.locale.decimalPoint()), {csv, csv}, fileNaming()}, &flavour);
    if (path.isEmpty())
        return;
    // Filter 1 gives semicolons with the locale's decimal point; any other index gives commas with
    // a dot.
    options.flavour = flavour == 1 ? CsvFlavour::SemicolonLocale : CsvFlavour::CommaDot;
    try {
        exportCsvFile(path, m_store, options);
    } catch (const Failure &failure) {
        m_services.dialogs.message(this, QStringLiteral("Not Exported: ") + failure.message(), kTitle);
        return;
    }
    confirmWritten(path);
}

// The report of every log the window holds, with their statistics and plot against the
// instrument's limits: of a stored download, as lmrk-cli archive report writes it.
void LMRK::exportPdf()
{
    const QString pdf = QStringLiteral("pdf");
    const QString path = askFileToWrite(m_services.dialogs, this, {{QStringLiteral("PDF (*.pdf)")}, {pdf}, fileNaming()});
    if (path.isEmpty())
        return;
    // The report is of what is shown now, against the archive's limits once they are read.
    withArchiveReport(this, m_shownOrigin.storedId, m_shownOrigin.source,
                      [this, path, store = m_store, serial = m_session.serial(), origin = m_shownOrigin](const archive::ReportRead &read) {
        // The limits the archive read are noted first, even when the export below stops.
        noteLimits(read.limits);
        // A stored download whose report text could not be read is not exported. Logs that were
        // never stored fall back to a text built from the serial, the logs and the origin's
        // description.
        if (origin.storedId > 0 && !read.text) {
            m_services.dialogs.message(this, QStringLiteral("Not Exported: ") + read.failure, kTitle);
            return;
        }
        // store, serial and origin were copied into the lambda when the command ran, so the report
        // shows the logs as they were then, whenever the callback runs.
        drawing::ReportContent content{.text = read.text ? *read.text : archive::unstoredReportText(serial, store, origin.unstored), .store = store};
        drawing::addStatisticsAndPlot(content, read.limits);
        try {
            drawing::exportPdfReport(path, content);
        } catch (const Failure &failure) {
            m_services.dialogs.message(this, QStringLiteral("Not Exported: ") + failure.message(), kTitle);
            return;
        }
        confirmWritten(path);
    });
}

} // namespace lmrk::window
