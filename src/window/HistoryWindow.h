#pragma once

#include "archive/History.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace lmrk::window {

class Dialogs;
struct PlotLogs;

// The readings of a history as the plot lists them: one series for each download, of
// the files it first brought, in the history's order; against time where every one of
// its entries has a time, else by their position in it.
PlotLogs historyPlotLogs(const archive::History &history);

// The archive browser's History...: an instrument's history in a window of its own, its
// files listed (the place, number, date, entries and the download that first brought
// each), with Plot, Export CSV... (the columns of an export and download_id) and Export
// PDF... (the report of the history); the export dialogs follow the window's rules.
class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    // `days` is said in the title; the window deletes itself when closed.
    HistoryWindow(archive::History history, const archive::HistoryRange &days, Dialogs &dialogs, QWidget *parent = nullptr);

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
    Dialogs &m_dialogs;
};

} // namespace lmrk::window
