#pragma once

#include "archive/History.h"
#include "drawing/HistoryPlot.h"
#include "reports/ReportText.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace lmrk::window {

class Dialogs;
struct PlotLogs;

// The readings of a history as the plot lists them (drawing::historyPlotData()): a line
// for each file, in the history's order, named with the download that first brought it,
// or one line for the instrument; each broken where readings are more than an hour apart
// or a file ends.
PlotLogs historyPlotLogs(const archive::History &history, drawing::HistoryLines lines = drawing::HistoryLines::PerFile);

// The archive browser's History...: an instrument's history in a window of its own, its
// files listed (the place, number, date, entries, the download that first brought each,
// and a note where it is partial or in conflict), with Plot (a line for each file, or
// with "One line" checked one for the instrument), Export CSV... (the columns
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
    QCheckBox *oneLine = nullptr;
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
