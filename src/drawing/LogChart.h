#pragma once

#include "PlotPoints.h"
#include "PlotTicks.h"
#include "analysis/Limits.h"

#include <QChart>
#include <QColor>
#include <QList>

class QAreaSeries;
class QCategoryAxis;
class QLineSeries;
class QPainter;
class QValueAxis;

namespace lmrk::drawing {

// How the logs line up along the horizontal axis: by local time, so that logs of
// different days fall where they were taken, or by entry number, one over the other.
enum class Along { Time, EntryNumber };

// A chart of several logs, independent of any window, so that a window and a printed
// report draw the same: each log a line of its own colour, named in the legend (as plain
// text; a name cut short there is whole in its tooltip), along time or by entry number. With limits, a shaded band lies between them
// (from a missing one to the plot's edge) and the readings outside them are marked in a
// warning colour. Where many points fall in one pixel column only those that draw the
// same picture are handed to the chart. Ticks lie on round values (times on whole
// minutes, hours or days) and follow zoom, pan and size. Numbers follow the user's
// locale without group separators.
class LogChart : public QChart
{
    Q_OBJECT

public:
    // The logs whose flag in `shown` is true are shown at first; all of them without flags.
    explicit LogChart(QList<PlotData> logs, analysis::Limits limits = {}, const QList<bool> &shown = {},
                      QGraphicsItem *parent = nullptr);

    qsizetype logCount() const { return m_logs.size(); }
    const PlotData &log(qsizetype index) const { return m_logs[index].data; }
    // The line drawn for a log: its points, or where many fall in one pixel column, those
    // that draw the same line (the first, lowest, highest and last of each column).
    QLineSeries *line(qsizetype index) const { return m_logs[index].line; }
    // The colour of a log's line: the same for a log whatever else is shown.
    QColor colour(qsizetype index) const;
    static QColor outsideColour();

    bool isShown(qsizetype index) const { return m_logs[index].shown; }
    void setShown(qsizetype index, bool shown);

    // The alignment asked for. The chart draws by entry number when asked, and also
    // while a log shown cannot be timed; along() is the one drawn.
    void setAlong(Along along);
    Along along() const;

    // Adds a log, shown or not.
    void addLog(PlotData log, bool shown);
    // A log that is still arriving grows to `log` (its title may have changed): its
    // points so far are kept and the new ones added. A view that showed every reading
    // goes on showing every reading.
    void extendLog(qsizetype index, const PlotData &log);

    // The horizontal axis: a QCategoryAxis whose categories end on the ticks when along
    // time, else ticks on whole entries.
    QValueAxis *xAxis() const { return m_xAxis; }
    QValueAxis *readingAxis() const { return m_readingAxis; }
    // The shaded band of the limits; nullptr without limits.
    QAreaSeries *limitBand() const { return m_band; }
    // The readings of the logs shown that lie outside the limits and are marked, as drawn
    // now: one for those that fall within a few pixels of each other.
    QList<QPointF> outside() const;
    const analysis::Limits &limits() const { return m_limits; }

    // The x of a log's point `j` as drawn now.
    qreal xOf(qsizetype index, qsizetype j) const;

    // Every shown reading (and both limits) in view again, after zoom or pan.
    void showAll();

    // Draws the chart into `target` of `painter` (an image, a PDF page). A chart in no
    // scene is laid out at the target's size first, its legend below it with every name
    // whole, wrapped where it needs to be, as plain text.
    void drawInto(QPainter &painter, const QRectF &target);

private:
    struct Log
    {
        PlotData data;
        QLineSeries *line = nullptr;
        bool shown = true;
        // The line after each of its breaks that shows at the plot's width, in its colour
        // and out of the legend; kept for the next drawing, empty when not needed.
        QList<QLineSeries *> pieces = {};
    };
    struct Ranges
    {
        qreal left = 0, right = 0, bottom = 0, top = 0;
        bool operator==(const Ranges &) const = default;
    };

    QLineSeries *newLine(const PlotData &data, qsizetype index);
    // The points of a log that draw its line at the plot's width, a list for each piece
    // of it between breaks that lie more than a pixel column apart: of each run of points
    // in one pixel column, the first, the lowest, the highest and the last.
    QList<QList<QPointF>> drawnPieces(qsizetype index) const;
    qreal columnsAcross() const;
    void drawLine(qsizetype index);
    // Every line and mark again, for the range and size shown now.
    void drawAll();
    bool timed() const;
    // Puts every line and mark along the alignment in use, with axes to match, and shows everything.
    void rebuild();
    void placeXAxis(bool alongTime);
    void markOutside();
    Ranges fullRanges() const;
    Ranges shownRanges() const;
    void setRanges(const Ranges &ranges);
    void placeBand();
    void placeTicks();
    void showTitle();
    // Draws the names of the logs shown, each beside its colour, flowing from the top left
    // of `area` and wrapping within its width; returns the height taken. With `painter`
    // null it only measures.
    qreal drawLegend(QPainter *painter, const QRectF &area) const;

    QList<Log> m_logs;
    analysis::Limits m_limits;
    Along m_asked = Along::Time;
    bool m_alongTime = false; // as drawn now
    QValueAxis *m_xAxis = nullptr;
    QCategoryAxis *m_timeAxis = nullptr; // m_xAxis when along time
    QValueAxis *m_readingAxis = nullptr;
    QAreaSeries *m_band = nullptr;
    QLineSeries *m_bandUpper = nullptr;
    QLineSeries *m_bandLower = nullptr;
    class OutsideMarks;
    OutsideMarks *m_outside = nullptr;
    QList<TimeTick> m_timeTicks;
};

} // namespace lmrk::drawing
