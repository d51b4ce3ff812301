/*
 * Shows one instrument's archived history in a window of its own and acts on it. The constructor
 * lists each stored file with its origin and enables Plot and both exports only when at least one
 * file is listed. Plot and Export PDF ask withArchiveLimits for the archive's limits and do their
 * work in its callback. Both exports ask for a path with askFileToWrite and hand the writing to
 * written(), which reports the outcome in the problem label. The history and report text are moved
 * into the window and read by all three actions.
 */
#include "HistoryWindow.h"

#include "FileNames.h"
#include "MessageLabel.h"
#include "PlotWindow.h"
#include "WindowServices.h"
#include "ArchiveLimits.h"
#include "drawing/HistoryPlot.h"
#include "drawing/PdfReport.h"
#include "drawing/ReportAnalysis.h"
#include "settings/Settings.h"
#include "exchange_formats/LogTimes.h"
#include "reports/DownloadExport.h"
#include "text/Failure.h"
#include "text/TextRules.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <numeric>

namespace lmrk::window {

using archive::History;

PlotLogs historyPlotLogs(const History &history, drawing::HistoryLines lines)
{
    PlotLogs out;
    out.logs = drawing::historyPlotData(history.store, history.serial, lines, history.origins);
    // With One, every log gets file slot 0; per file, log i gets slot i + 1, so the slots match
    // the file list's Log column: three per-file logs give slots 1, 2 and 3.
    for (qsizetype log = 0; log < out.logs.size(); ++log)
        out.fileSlots << (lines == drawing::HistoryLines::One ? 0 : log + 1);
    return out;
}

HistoryWindow::HistoryWindow(History history, reports::ReportText report, const archive::HistoryRange &days, Dialogs &dialogs,
                             QWidget *parent)
    : QWidget(parent, Qt::Window), m_history(std::move(history)), m_report(std::move(report)), m_dialogs(dialogs)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // An invalid bound is left out of the title, so a range open at one end names only the other,
    // and with neither the title names just the serial number.
    QString title = QStringLiteral("LMRK History of %1").arg(m_history.serial);
    if (days.from.isValid())
        title += QStringLiteral(" from %1").arg(days.from.toString(Qt::ISODate));
    if (days.to.isValid())
        title += QStringLiteral(" until %1").arg(days.to.toString(Qt::ISODate));
    setWindowTitle(title);

    fileList = new QTreeWidget(this);
    fileList->setRootIsDecorated(false);
    fileList->setHeaderLabels({QStringLiteral("Log"), QStringLiteral("File"), QStringLiteral("Date"), QStringLiteral("Entries"),
                               QStringLiteral("Download"), QStringLiteral("Note")});
    fileList->setAccessibleName(QStringLiteral("Files of the history"));
    const QLocale locale;
    // The slot is incremented before use, so rows number from 1 and origins is read from index 1
    // on: the history's origins need an entry for each file beyond index 0. After the loop the
    // slot holds the file count, which the summary reuses.
    qsizetype slot = 0;
    for (const store::LogFile &file : m_history.store.files()) {
        ++slot;
        const exchange_formats::LogOrigin &origin = m_history.origins[size_t(slot)];
        const QString note = exchange_formats::originNote(origin, 0, [&](float reading) { return text::singleToText(reading, locale); });
        auto *row = new QTreeWidgetItem(fileList, {QString::number(slot), QString::number(file.FileNr),
                                                   exchange_formats::withoutPadding(file.LoggedOn.text()), QString::number(file.Count()),
                                                   QString::number(origin.downloadId()), note});
        row->setToolTip(5, note);
        // Log, File, Entries and Download are numbers and line up on the right; Date and Note stay
        // on the left.
        for (int column : {0, 1, 3, 4})
            row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    fileList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    summary = new QLabel(QStringLiteral("%1 files from %2 downloads, %3 entries").arg(slot).arg(m_history.downloads().size()).arg(m_history.entries()), this);
    summary->setTextFormat(Qt::PlainText);
    problem = messageLabel(QStringLiteral("History messages"), this);

    plotButton = new QPushButton(QStringLiteral("Plot"), this);
    oneLine = new QCheckBox(QStringLiteral("One line"), this);
    oneLine->setToolTip(QStringLiteral("Plot the instrument as one line instead of a line for each file"));
    exportCsvButton = new QPushButton(QStringLiteral("Export CSV..."), this);
    exportPdfButton = new QPushButton(QStringLiteral("Export PDF..."), this);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    // With no files there is nothing to plot or export; Close stays enabled.
    for (QPushButton *button : {plotButton, exportCsvButton, exportPdfButton})
        button->setEnabled(slot > 0);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(plotButton);
    buttons->addWidget(oneLine);
    for (QPushButton *button : {exportCsvButton, exportPdfButton})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(fileList, 1);
    layout->addWidget(problem);
    layout->addLayout(buttons);

    connect(plotButton, &QPushButton::clicked, this, &HistoryWindow::plot);
    connect(exportCsvButton, &QPushButton::clicked, this, &HistoryWindow::exportCsv);
    connect(exportPdfButton, &QPushButton::clicked, this, &HistoryWindow::exportPdf);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void HistoryWindow::plot()
{
    // The plot opens only inside the callback, once the limits are read; a notice about reading
    // them goes to the problem label but does not stop the plot.
    withArchiveLimits(this, [this](const archive::LimitsRead &limits) {
        if (const QString notice = limitsNotice(limits); !notice.isEmpty())
            problem->setText(notice);
        PlotLogs logs = historyPlotLogs(m_history, oneLine->isChecked() ? drawing::HistoryLines::One : drawing::HistoryLines::PerFile);
        // The list holds every log's index, so every log starts checked: three logs give 0, 1, 2.
        QList<qsizetype> every(logs.logs.size());
        std::iota(every.begin(), every.end(), 0);
        auto *window = new PlotWindow(std::move(logs), every, limits.limitsFor(m_history.serial), m_dialogs,
                                      {m_history.serial, QDate::currentDate()}, this);
        window->show();
    });
}

void HistoryWindow::written(const QString &path, const std::function<void()> &write)
{
    // An empty path is a cancelled dialog: nothing is written and the label keeps its text.
    if (path.isEmpty())
        return;
    try {
        write();
    } catch (const text::Failure &failure) {
        problem->setText(QStringLiteral("Not Exported: ") + failure.message());
        return;
    }
    rememberFolder(settings::Folder::Save, path);
    problem->setText(QStringLiteral("Saved to ") + QDir::toNativeSeparators(path));
}

void HistoryWindow::exportCsv()
{
    const QLocale locale;
    const QString csv = QStringLiteral("csv");
    // Index of the filter chosen: csvFilters gives the comma flavour first, so 1 selects the
    // semicolon export.
    qsizetype flavour = 0;
    const QString path = askFileToWrite(m_dialogs, this, {csvFilters(locale.decimalPoint()), {csv, csv}, {m_history.serial, QDate::currentDate()}}, &flavour);
    written(path, [&] {
        reports::ExportedDownload download{m_history.store, m_history.serial, {}};
        download.origins = m_history.origins;
        reports::exportFile(path, flavour == 1 ? reports::ExportKind::CsvSemicolon : reports::ExportKind::Csv, download, locale);
    });
}

void HistoryWindow::exportPdf()
{
    const QString pdf = QStringLiteral("pdf");
    const QString path = askFileToWrite(m_dialogs, this, {{QStringLiteral("PDF (*.pdf)")}, {pdf}, {m_history.serial, QDate::currentDate()}});
    // A cancelled dialog returns before the limits are read.
    if (path.isEmpty())
        return;
    // The path is copied into the callback, so it holds whenever withArchiveLimits runs it.
    withArchiveLimits(this, [this, path](const archive::LimitsRead &limits) {
        written(path, [&] {
            drawing::ReportContent content{.text = m_report, .store = m_history.store, .origins = m_history.origins};
            // Statistics and the plot are added to the report with the limits just read, before
            // the PDF is written.
            drawing::addStatisticsAndPlot(content, limits);
            drawing::exportPdfReport(path, content);
        });
        // The notice is appended to written()'s message with "; " instead of replacing it, so the
        // outcome of the export stays visible.
        if (const QString notice = limitsNotice(limits); !notice.isEmpty())
            problem->setText(problem->text() + QStringLiteral("; ") + notice);
    });
}

} // namespace lmrk::window
