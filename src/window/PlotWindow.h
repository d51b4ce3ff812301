#pragma once

#include "FileNames.h"
#include "analysis/Limits.h"
#include "drawing/LogChart.h"
#include "drawing/PlotPoints.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>

class QChartView;
class QCheckBox;
class QLabel;
class QLineSeries;
class QListWidget;
class QPushButton;
class QValueAxis;

namespace lmrk::store {
class LogStore;
}

namespace lmrk::window {

// The logs of what a store holds as the plot lists them, with the slot of each: the
// entries before the first file when there are any, then every file, each whole except
// `entryView`, of which the first `entryViewEntries` (those the entry view shows).
struct PlotLogs
{
    QList<drawing::PlotData> logs;
    QList<qsizetype> fileSlots;
};
PlotLogs plotLogs(const store::LogStore &store, qsizetype entryView = -1, qsizetype entryViewEntries = 0);

// A window of its own with the chart of the logs of what is shown: a list of them with
// check boxes (each in its colour, those asked for checked), "By entry number" to overlay
// them instead of placing them by time (checked at first, with a note saying why, when
// the logs checked lie far apart in time: drawing::farApartInTime()), the limits as a band. The wheel, + and - zoom
// (the wheel around the pointer), a dragged rectangle zooms into it, the middle button
// dragged and the arrow keys pan, Home and "Reset Zoom" show everything again; the
// label below the chart names the entry nearest the pointer. "Save Image..." writes PNG
// or SVG, proposing a name made of `naming` in the folder last saved to. "Close", Esc
// and Ctrl+W close it.
// During a download it can follow the log being received (followDownload()).
class PlotWindow : public QWidget
{
    Q_OBJECT

public:
    // The logs at `checked` (places in `logs`) are checked at first.
    PlotWindow(PlotLogs logs, const QList<qsizetype> &checked, analysis::Limits limits, Dialogs &dialogs, FileNaming naming = {},
               QWidget *parent = nullptr);

    drawing::LogChart *chart() const { return m_chart; }
    // The line of the first log checked at first.
    QLineSeries *series() const;
    QChartView *view() const { return m_view; }
    QListWidget *fileList() const { return m_files; }
    QCheckBox *byEntryBox() const { return m_byEntry; }
    // Why the plot opened by entry number (the logs lie far apart in time); hidden when
    // it did not, and once "By entry number" is cleared.
    QLabel *noteLabel() const { return m_note; }
    QLabel *pointerLabel() const { return m_pointer; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *closeButton() const { return m_close; }
    QValueAxis *xAxis() const { return m_chart->xAxis(); }
    QValueAxis *readingAxis() const { return m_chart->readingAxis(); }

    // Names the shown entry nearest `value` (in the chart's values) in the label.
    void showEntryNear(const QPointF &value);

    // Writes the chart to `path` as an SVG drawing or else a PNG image; a file of that
    // name is replaced only once the new one is complete. Raises a Failure on error.
    void writeImage(const QString &path, bool svg) const;

    // Follows the download that fills `store` (which must outlive the following): the
    // last log listed is the one being received; entriesArrived() draws what came since,
    // at most once per `interval`, and files that begin join the list, the newest
    // checked in place of the one before it when that one was. Until downloadEnded().
    void followDownload(const store::LogStore &store, std::chrono::milliseconds interval = kLiveInterval);
    bool following() const { return m_store != nullptr; }
    // Once a second: a redraw of the whole chart costs some milliseconds.
    static constexpr std::chrono::milliseconds kLiveInterval{1000};

public slots:
    // New lines are in the store; nothing while not following.
    void entriesArrived();
    // The download ended: what came last is drawn, and the plot is the one of the whole
    // download (as it would be opened now). Nothing while not following.
    void downloadEnded();

private:
    void saveImage();
    void listLog(const drawing::PlotData &log, bool checked);
    void drawArrived();

    QList<qsizetype> m_slots; // the store's slot of each log listed
    Dialogs &m_dialogs;
    FileNaming m_naming;
    drawing::LogChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QLineSeries *m_firstChecked = nullptr;
    QListWidget *m_files = nullptr;
    QCheckBox *m_byEntry = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_pointer = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_close = nullptr;
    // While following a download: its store, the log being received, and the timer that
    // gathers what arrives into one redraw.
    const store::LogStore *m_store = nullptr;
    std::optional<drawing::PlotPoints> m_receiving;
    QTimer m_redraw;
};

} // namespace lmrk::window
