#pragma once

#include "archive/History.h"
#include "reports/ReportText.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace lmrk::window {

class Dialogs;
struct PlotLogs;

// The readings of a history as the plot lists them: a series for each file, in the
// history's order, each named with the download that first brought it, so that a line
// ends with its file.
PlotLogs historyPlotLogs(const archive::History &history);

// The archive browser's History...: an instrument's history in a window of its own, its
// files listed (the place, number, date, entries, the download that first brought each,
// and a note where it is partial or in conflict), with Plot, Export CSV... (the columns
// of an export, download_id and note) and Export PDF... (the report of the history, with
// `report` as its text); the export dialogs follow the window's rules.
class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    // `days` is said in the title; the window deletes itself when closed.
    HistoryWindow(archive::History history, reports::ReportText report, const archive::HistoryRange &days, Dialogs &dialogs,
                  QWidget *parent = nullptr);

    const archive::History &history() const { return m_history; }

    QTreeWidget *fileList = nullptr;
    QLabel *summary = nullptr;
    QLabel *problem = nullptr; // what an export did, or why it did not
    QPushButton *plotButton = nullptr;
    QPushButton *exportCsvButton = nullptr;
    QPushButton *exportPdfButton = nullptr;
    QPushButton *closeButton = nullptr;

private:
    void plot();
    void exportCsv();
    void exportPdf();
    // Writes `path` with `write`, saying where it went or why not; the folder is kept.
    void written(const QString &path, const std::function<void()> &write);

    archive::History m_history;
    reports::ReportText m_report;
    Dialogs &m_dialogs;
};

} // namespace lmrk::window
