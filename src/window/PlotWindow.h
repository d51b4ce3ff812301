#pragma once

#include "FileNames.h"
#include "PlotTicks.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

class QCategoryAxis;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace lmrk::store {
class LogFile;
}

namespace lmrk::window {

// The readings of one log, ready to draw.
struct PlotData
{
    QString title;          // "File N, <date as received>", plain text
    QList<QPointF> points;  // one per entry, in order: x is the local time in ms since the
                            // epoch, or the entry's position (1, 2, ...) when not every time can be read
    bool againstTime = false;
};

// The first `entries` entries of file `slot` (slot 0: the entries before the first file
// header), timed by the file's date and each stamp (a stamp earlier than the one before
// it is the next day).
PlotData plotData(const store::LogFile &file, qsizetype slot, qsizetype entries);

// A window of its own with the chart of one log: readings against time (or entry
// position), axes labelled, the title as plain text. The wheel zooms around the pointer,
// a dragged rectangle zooms into it, "Reset Zoom" shows everything again; the label
// below the chart names the entry nearest the pointer. "Save Image..." writes PNG or SVG,
// proposing a name made of `naming` in the folder last saved to.
// Ticks lie on round values (times on whole minutes, hours or days) and follow the zoom.
// "Close", Esc and Ctrl+W close it.
class PlotWindow : public QWidget
{
    Q_OBJECT

public:
    PlotWindow(PlotData data, Dialogs &dialogs, FileNaming naming = {}, QWidget *parent = nullptr);

    QChart *chart() const;
    QLineSeries *series() const { return m_series; }
    QChartView *view() const { return m_view; }
    QLabel *pointerLabel() const { return m_pointer; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *closeButton() const { return m_close; }
    // The horizontal axis: a QCategoryAxis whose categories end on the ticks when
    // against time, else ticks on whole entries.
    QValueAxis *xAxis() const { return m_xAxis; }
    QValueAxis *readingAxis() const { return m_readingAxis; }

    // Names the entry whose x lies nearest `value` (in the chart's values) in the label.
    void showEntryNear(const QPointF &value);

    // Writes the chart to `path` as an SVG drawing or else a PNG image; a file of that
    // name is replaced only once the new one is complete. Raises a Failure on error.
    void writeImage(const QString &path, bool svg) const;

private:
    void saveImage();
    void placeTicks();

    PlotData m_data;
    Dialogs &m_dialogs;
    FileNaming m_naming;
    QChartView *m_view = nullptr;
    QLineSeries *m_series = nullptr;
    QLabel *m_pointer = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_close = nullptr;
    QValueAxis *m_xAxis = nullptr;
    QCategoryAxis *m_timeAxis = nullptr; // m_xAxis when against time
    QValueAxis *m_readingAxis = nullptr;
    QList<TimeTick> m_timeTicks;
};

} // namespace lmrk::window
