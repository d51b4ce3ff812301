/*
 * Implements the chart of logs: each log keeps its data, a main line series that carries its
 * legend entry, and extra piece series for visible breaks. rebuild() picks time or entry order,
 * replaces the x axis when that changes and resets the ranges; from then on, axis range and plot
 * area signals drive placeTicks, drawAll, placeBand and markOutside, so zoom, pan and resize
 * redraw by themselves. drawAll thins every log to a few points per pixel column, OutsideMarks
 * paints the warning marks as one item, and drawInto renders to any painter with a legend of its
 * own.
 */
#include "LogChart.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QGraphicsLayout>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QHash>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScopeGuard>
#include <QSet>
#include <QValueAxis>
#include <QtMath>
#include <algorithm>
#include <array>

namespace lmrk::drawing {

namespace {

// Below this many points each point is also marked, so that a single one shows.
constexpr qsizetype kMarkedPoints = 100;
// Room a tick label needs along its axis, in pixels: "dd.MM. hh:mm" across, a line down.
constexpr qreal kTimeLabelWidth = 85;
constexpr qreal kEntryLabelWidth = 60;
constexpr qreal kReadingLabelHeight = 40;
// Half width of the time range, in milliseconds, when every point shows the same instant.
constexpr qreal kHalfHour = 30 * 60 * 1000;
constexpr qreal kOutsideMarker = 7;
// Readings outside the limits in one cell of this many pixels share a mark.
constexpr qreal kMarkCell = 3;
// Pixel columns assumed before the chart is first laid out.
constexpr qreal kUnlaidColumns = 1000;
// Keeps divisions by an axis range above zero when the range collapses.
constexpr qreal kTiny = 1e-9;
// Above the lines, below the legend.
constexpr qreal kMarksOverLines = 20;

// Line colours that stay apart from each other and from the warning colour; logs after
// the last take hues spread around the circle.
constexpr std::array<QRgb, 10> kLineColours{0x1f5fbf, 0x2e9e44, 0xe08a00, 0x7b3fbf, 0x00a0b0,
                                            0x8c5a2b, 0xd23f9e, 0x5a6b7b, 0xa3a300, 0x003f7f};

// The range from `low` to `high` widened a little, and never empty.
std::pair<qreal, qreal> padded(qreal low, qreal high, qreal emptyHalfWidth)
{
    // Equal ends widen by the fixed half width: low 5, high 5, half width 1 gives 4 to 6.
    if (low == high)
        return {low - emptyHalfWidth, high + emptyHalfWidth};
    // Otherwise 5% each side: 10 to 20 becomes 9.5 to 20.5.
    const qreal margin = (high - low) * 0.05;
    return {low - margin, high + margin};
}

// The least and greatest of the values taken; 0 to 0 before any.
struct Span
{
    bool empty = true;
    qreal min = 0;
    qreal max = 0;

    void take(qreal value)
    {
        min = empty ? value : qMin(min, value);
        max = empty ? value : qMax(max, value);
        empty = false;
    }
};

bool nearlyEqual(qreal a, qreal b, qreal span)
{
    // Tolerance is a billionth of the span, so with a span of zero only exact equality counts.
    return qAbs(a - b) <= qAbs(span) * 1e-9;
}

} // namespace

// The marks of the readings outside the limits, painted by one item: a chart draws each
// point of a series as an item of its own, too slow for the thousands a long log may have.
class LogChart::OutsideMarks : public QGraphicsItem
{
public:
    explicit OutsideMarks(LogChart &chart) : QGraphicsItem(&chart), m_chart(chart)
    {
        // The mark is drawn once into an image of whole pixels and stamped at every point.
        const int side = qRound(kOutsideMarker);
        m_mark = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        m_mark.fill(Qt::transparent);
        QPainter painter(&m_mark);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(outsideColour());
        painter.drawEllipse(m_mark.rect());
    }

    const QList<QPointF> &values() const { return m_values; }
    void place(QList<QPointF> values)
    {
        m_values = std::move(values);
        update();
    }
    using QGraphicsItem::prepareGeometryChange;

    // Follows the plot area, so markOutside calls prepareGeometryChange before the marks change.
    QRectF boundingRect() const override { return m_chart.plotArea(); }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QRectF area = m_chart.plotArea();
        const QValueAxis *x = m_chart.xAxis();
        const QValueAxis *y = m_chart.readingAxis();
        // Pixels per axis unit: 500 pixels over 0 to 100 gives 5, so x 20 lands 100 pixels from
        // the left.
        const qreal across = area.width() / qMax(x->max() - x->min(), kTiny);
        const qreal up = area.height() / qMax(y->max() - y->min(), kTiny);
        const QPointF centre(m_mark.width() / 2.0, m_mark.height() / 2.0);
        painter->save();
        painter->setClipRect(area);
        for (const QPointF &value : m_values) {
            // Screen y grows downward, so readings are counted up from the bottom edge.
            const QPointF at(area.left() + (value.x() - x->min()) * across, area.bottom() - (value.y() - y->min()) * up);
            // Shifted by half the image so the mark is centred on the reading.
            painter->drawImage(at - centre, m_mark);
        }
        painter->restore();
    }

private:
    LogChart &m_chart;
    QImage m_mark;
    QList<QPointF> m_values;
};

LogChart::LogChart(QList<PlotData> logs, analysis::Limits limits, const QList<bool> &shown, QGraphicsItem *parent)
    : QChart(parent), m_limits(limits)
{
    // Axis numbers follow the user's locale, without group separators.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(locale);
    setLocalizeNumbers(true);
    legend()->setAlignment(Qt::AlignBottom);
    // A name the legend has to cut short is whole in its tooltip.
    legend()->setShowToolTips(true);

    m_readingAxis = new QValueAxis;
    m_readingAxis->setTitleText(QStringLiteral("Reading"));
    addAxis(m_readingAxis, Qt::AlignLeft);
    // Range changes of both axes and plot area changes keep ticks, marks and lines in step with
    // what is shown; the x axis gets its own connections in placeXAxis.
    connect(m_readingAxis, &QValueAxis::rangeChanged, this, &LogChart::placeTicks);
    connect(m_readingAxis, &QValueAxis::rangeChanged, this, &LogChart::markOutside);
    connect(this, &QChart::plotAreaChanged, this, &LogChart::placeTicks);
    connect(this, &QChart::plotAreaChanged, this, &LogChart::drawAll);

    if (m_limits.any()) {
        // Drawn first, so that the lines lie over it.
        m_bandUpper = new QLineSeries(this);
        m_bandLower = new QLineSeries(this);
        m_band = new QAreaSeries(m_bandUpper, m_bandLower);
        m_band->setName(QStringLiteral("Limits"));
        addSeries(m_band);
        m_band->setPen(Qt::NoPen);
        m_band->setColor(QColor(46, 158, 68, 48));
        m_band->attachAxis(m_readingAxis);
        connect(m_readingAxis, &QValueAxis::rangeChanged, this, &LogChart::placeBand);
    }
    for (PlotData &data : logs) {
        QLineSeries *line = newLine(data, m_logs.size());
        // A missing flag means shown only when no flags were given: with flags {true} and three
        // logs, the second and third start hidden.
        m_logs << Log{std::move(data), line, shown.value(m_logs.size(), shown.isEmpty())};
    }
    if (m_limits.any()) {
        m_outside = new OutsideMarks(*this);
        m_outside->setZValue(kMarksOverLines);
    }
    // Creates the x axis, sets the ranges and draws for the first time.
    rebuild();
}

QColor LogChart::colour(qsizetype index) const
{
    if (index < qsizetype(kLineColours.size()))
        return QColor(kLineColours[size_t(index)]);
    // Past the fixed colours, hues step by 137 degrees: index 10 gives 1370 mod 360 = 290.
    return QColor::fromHsv(int((index * 137) % 360), 200, 180);
}

QColor LogChart::outsideColour()
{
    return QColor(0xd6, 0x20, 0x20);
}

QLineSeries *LogChart::newLine(const PlotData &data, qsizetype index)
{
    auto *line = new QLineSeries;
    line->setUseOpenGL(false);
    // Legend labels are drawn as rich text.
    line->setName(data.title.toHtmlEscaped());
    addSeries(line);
    line->setColor(colour(index));
    line->attachAxis(m_readingAxis);
    // Null for lines made in the constructor; placeXAxis attaches the axis to every series then.
    if (m_xAxis != nullptr)
        line->attachAxis(m_xAxis);
    return line;
}

void LogChart::setShown(qsizetype index, bool shown)
{
    m_logs[index].shown = shown;
    rebuild();
}

void LogChart::setAlong(Along along)
{
    m_asked = along;
    rebuild();
}

Along LogChart::along() const
{
    return m_alongTime ? Along::Time : Along::EntryNumber;
}

void LogChart::addLog(PlotData log, bool shown)
{
    QLineSeries *line = newLine(log, m_logs.size());
    m_logs << Log{std::move(log), line, shown};
    rebuild();
}

void LogChart::extendLog(qsizetype index, const PlotData &log)
{
    Log &extended = m_logs[index];
    const qsizetype had = extended.data.points.size();
    const bool wasTimed = extended.data.againstTime;
    // Both ranges are taken before the data changes, to tell whether the view showed everything.
    const Ranges full = fullRanges();
    const Ranges now = shownRanges();
    // Each edge is compared within a billionth of the full span, not exactly.
    const bool showingAll = nearlyEqual(now.left, full.left, full.right - full.left)
        && nearlyEqual(now.right, full.right, full.right - full.left) && nearlyEqual(now.bottom, full.bottom, full.top - full.bottom)
        && nearlyEqual(now.top, full.top, full.top - full.bottom);
    if (extended.data.title != log.title)
        extended.line->setName(log.title.toHtmlEscaped());
    extended.data = log;
    showTitle();
    // A log that loses its times moves every point: drawn anew.
    if (timed() != m_alongTime || (had > 0 && wasTimed != log.againstTime)) {
        // Switching between time and entry order needs a new axis, so a full rebuild.
        rebuild();
        return;
    }
    extended.line->setPointsVisible(log.points.size() < kMarkedPoints);
    // Resetting the ranges redraws through rangeChanged when they change; drawLine below covers
    // the case where they do not.
    if (showingAll)
        showAll();
    drawLine(index);
    markOutside();
}

QList<QPointF> LogChart::outside() const
{
    return m_outside == nullptr ? QList<QPointF>() : m_outside->values();
}

qreal LogChart::xOf(qsizetype index, qsizetype j) const
{
    return m_alongTime ? m_logs[index].data.points[j].x() : m_logs[index].data.positionOf(j);
}

bool LogChart::timed() const
{
    // Entry order whenever it is asked for or there are no logs; hidden logs never prevent time.
    if (m_asked != Along::Time || m_logs.isEmpty())
        return false;
    // A log without entries lines up either way.
    return std::all_of(m_logs.cbegin(), m_logs.cend(),
                       [](const Log &log) { return !log.shown || log.data.points.isEmpty() || log.data.againstTime; });
}

QList<QList<QPointF>> LogChart::drawnPieces(qsizetype index) const
{
    const PlotData &data = m_logs[index].data;
    const QList<QPointF> &points = data.points;
    const qreal left = m_xAxis->min();
    // Pixel columns per axis unit: 800 columns over 0 to 400 gives 2, so x 10.3 falls in column
    // 20.
    const qreal perPixel = columnsAcross() / qMax(m_xAxis->max() - left, kTiny);
    const qreal columns = columnsAcross();
    // Points left and right of the view fall in one column on each side.
    const auto columnOf = [&](qsizetype j) { return qBound(-1.0, std::floor((xOf(index, j) - left) * perPixel), columns); };
    // Starts with one empty piece, so a log with no points gives one empty list.
    QList<QList<QPointF>> pieces{{}};
    qsizetype nextBreak = 0;
    qsizetype start = 0;
    while (start < points.size()) {
        // A break shows where its points lie more than a column apart.
        for (; nextBreak < data.breaks.size() && data.breaks[nextBreak] <= start; ++nextBreak) {
            // Every break up to start is consumed, but only one exactly at start can split; a
            // split needs the two points more than a column apart and the current piece non-empty.
            const qsizetype at = data.breaks[nextBreak];
            if (at == start && at > 0 && columnOf(at) - columnOf(at - 1) > 1 && !pieces.last().isEmpty())
                pieces << QList<QPointF>();
        }
        // A run never crosses the next break, so a break always begins a new run.
        const qsizetype pieceEnd = nextBreak < data.breaks.size() ? data.breaks[nextBreak] : points.size();
        const qreal column = columnOf(start);
        qsizetype end = start + 1;
        qsizetype lowest = start;
        qsizetype highest = start;
        // Gathers the run of consecutive points in start's column, noting the lowest and highest
        // reading.
        for (; end < pieceEnd && columnOf(end) == column; ++end) {
            if (points[end].y() < points[lowest].y())
                lowest = end;
            if (points[end].y() > points[highest].y())
                highest = end;
        }
        std::array<qsizetype, 4> kept{start, lowest, highest, end - 1};
        // Sorting restores x order and the check below drops repeats: run 5 to 9 with highest at 6
        // and lowest at 7 keeps 5, 6, 7, 9.
        std::sort(kept.begin(), kept.end());
        QList<QPointF> &drawn = pieces.last();
        for (qsizetype i = 0; i < qsizetype(kept.size()); ++i) {
            if (i == 0 || kept[size_t(i)] != kept[size_t(i - 1)])
                drawn << QPointF(xOf(index, kept[size_t(i)]), points[kept[size_t(i)]].y());
        }
        start = end;
    }
    return pieces;
}

qreal LogChart::columnsAcross() const
{
    return plotArea().width() >= 1 ? std::ceil(plotArea().width()) : kUnlaidColumns;
}

void LogChart::drawLine(qsizetype index)
{
    Log &log = m_logs[index];
    // A hidden log draws one empty list, which clears its line and empties every extra piece.
    const QList<QList<QPointF>> pieces = log.shown ? drawnPieces(index) : QList<QList<QPointF>>{{}};
    // The first piece goes to the main line, which owns the legend entry.
    log.line->replace(pieces.constFirst());
    // Extra piece series are only ever added, never removed; those not needed now get empty lists.
    while (log.pieces.size() < pieces.size() - 1) {
        auto *piece = new QLineSeries;
        piece->setUseOpenGL(false);
        addSeries(piece);
        piece->setColor(colour(index));
        piece->attachAxis(m_readingAxis);
        piece->attachAxis(m_xAxis);
        // Pieces stay out of the legend; the main line stands for the log.
        for (QLegendMarker *marker : legend()->markers(piece))
            marker->setVisible(false);
        log.pieces << piece;
    }
    for (qsizetype p = 0; p < log.pieces.size(); ++p) {
        log.pieces[p]->replace(pieces.value(p + 1));
        log.pieces[p]->setPointsVisible(log.data.points.size() < kMarkedPoints);
    }
}

void LogChart::drawAll()
{
    if (m_xAxis == nullptr)
        return;
    for (qsizetype index = 0; index < m_logs.size(); ++index)
        drawLine(index);
    markOutside();
}

void LogChart::rebuild()
{
    const bool alongTime = timed();
    // The axis is replaced only on first use or when the alignment changes.
    if (m_xAxis == nullptr || alongTime != m_alongTime)
        placeXAxis(alongTime);
    // The legend's markers are looked up once: asking for one series' markers goes through them all.
    QHash<const QAbstractSeries *, bool> shownLines;
    for (const Log &log : std::as_const(m_logs)) {
        log.line->setPointsVisible(log.data.points.size() < kMarkedPoints);
        log.line->setVisible(log.shown);
        for (QLineSeries *piece : log.pieces)
            piece->setVisible(log.shown);
        // Piece series are not in the map, so their legend markers stay hidden.
        shownLines.insert(log.line, log.shown);
    }
    for (QLegendMarker *marker : legend()->markers())
        if (const auto line = shownLines.constFind(marker->series()); line != shownLines.cend())
            marker->setVisible(*line);
    showTitle();
    // A new horizontal range draws everything anew by itself.
    const qreal left = m_xAxis->min();
    const qreal right = m_xAxis->max();
    // showAll sets the full ranges; if x changed, rangeChanged has already redrawn, otherwise
    // drawAll runs here.
    showAll();
    if (m_xAxis->min() == left && m_xAxis->max() == right)
        drawAll();
}

void LogChart::placeXAxis(bool alongTime)
{
    m_alongTime = alongTime;
    if (m_xAxis != nullptr) {
        removeAxis(m_xAxis);
        // Deleting the old axis also drops its signal connections, so they are made afresh below.
        delete m_xAxis;
    }
    // Cleared so that placeTicks never skips the first labels of a new axis.
    m_timeTicks.clear();
    if (alongTime) {
        m_timeAxis = new QCategoryAxis;
        m_timeAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        m_timeAxis->setTitleText(QStringLiteral("Time"));
        m_xAxis = m_timeAxis;
    } else {
        m_timeAxis = nullptr;
        m_xAxis = new QValueAxis;
        m_xAxis->setTitleText(QStringLiteral("Entry"));
    }
    addAxis(m_xAxis, Qt::AlignBottom);
    // Every series, the band and extra pieces included, is attached to the new axis.
    for (QAbstractSeries *series : QChart::series())
        series->attachAxis(m_xAxis);
    // Zooming, panning and resizing change how many ticks fit and where the round values lie.
    connect(m_xAxis, &QValueAxis::rangeChanged, this, &LogChart::placeTicks);
    connect(m_xAxis, &QValueAxis::rangeChanged, this, &LogChart::drawAll);
    if (m_band != nullptr)
        connect(m_xAxis, &QValueAxis::rangeChanged, this, &LogChart::placeBand);
}

void LogChart::markOutside()
{
    if (m_outside == nullptr || m_xAxis == nullptr)
        return;
    m_outside->prepareGeometryChange();
    // One mark for the readings that fall in one small cell of the view: they would be
    // drawn over each other.
    const qreal left = m_xAxis->min();
    const qreal right = m_xAxis->max();
    const qreal bottom = m_readingAxis->min();
    // Cells per axis unit, each cell 3 pixels wide: 900 columns over 0 to 300 gives 3 pixels per
    // unit, so one cell per unit.
    const qreal across = columnsAcross() / qMax(right - left, kTiny) / kMarkCell;
    const qreal up = (plotArea().height() >= 1 ? plotArea().height() : kUnlaidColumns) / qMax(m_readingAxis->max() - bottom, kTiny)
        / kMarkCell;
    QSet<qint64> cells;
    QList<QPointF> outside;
    for (qsizetype index = 0; index < m_logs.size(); ++index) {
        const Log &log = std::as_const(m_logs)[index];
        if (!log.shown)
            continue;
        for (qsizetype j = 0; j < log.data.points.size(); ++j) {
            const qreal x = xOf(index, j);
            const qreal y = log.data.points[j].y();
            // Readings beyond the reading axis are still marked; the painter's clip hides them.
            if (!m_limits.isOutside(y) || x < left || x > right)
                continue;
            // The key packs the x cell into the high 32 bits and the y cell into the low; a
            // reading is kept only when its cell is new.
            const qsizetype before = cells.size();
            // Cells of the view: at most some thousands across and up.
            cells.insert(qint64(std::floor((x - left) * across)) * (qint64(1) << 32) + qint64(std::floor((y - bottom) * up)));
            if (cells.size() > before)
                outside << QPointF(x, y);
        }
    }
    m_outside->place(std::move(outside));
}

LogChart::Ranges LogChart::fullRanges() const
{
    Span across;
    Span readings;
    for (qsizetype index = 0; index < m_logs.size(); ++index) {
        const Log &log = m_logs[index];
        if (!log.shown)
            continue;
        // Times may step back across a clock change: every x counts.
        for (qsizetype j = 0; j < log.data.points.size(); ++j) {
            across.take(xOf(index, j));
            readings.take(log.data.points[j].y());
        }
    }
    // Limits count as readings, so the band always comes into view.
    for (const std::optional<double> &limit : {m_limits.lower, m_limits.upper}) {
        if (limit)
            readings.take(*limit);
    }
    // With no shown points both spans stay 0 to 0 and are padded: by half an hour along time, else
    // by one.
    const auto [left, right] = padded(across.min, across.max, m_alongTime ? kHalfHour : 1);
    const auto [bottom, top] = padded(readings.min, readings.max, 1);
    return {left, right, bottom, top};
}

LogChart::Ranges LogChart::shownRanges() const
{
    return {m_xAxis->min(), m_xAxis->max(), m_readingAxis->min(), m_readingAxis->max()};
}

void LogChart::setRanges(const Ranges &ranges)
{
    m_xAxis->setRange(ranges.left, ranges.right);
    m_readingAxis->setRange(ranges.bottom, ranges.top);
}

void LogChart::showAll()
{
    setRanges(fullRanges());
}

void LogChart::placeBand()
{
    if (m_xAxis == nullptr)
        return;
    // The band spans only the x range in view, so it is rebuilt on every x range change.
    const qreal left = m_xAxis->min();
    const qreal right = m_xAxis->max();
    const qreal top = m_limits.upper.value_or(m_readingAxis->max());
    const qreal bottom = m_limits.lower.value_or(m_readingAxis->min());
    m_bandUpper->replace({QPointF(left, top), QPointF(right, top)});
    m_bandLower->replace({QPointF(left, bottom), QPointF(right, bottom)});
}

void LogChart::placeTicks()
{
    if (m_xAxis == nullptr)
        return;
    const QRectF area = plotArea();
    const qreal across = m_timeAxis != nullptr ? kTimeLabelWidth : kEntryLabelWidth;
    // At least two ticks: a 510 pixel width over 85 pixel time labels fits six.
    const int xTicks = qMax(2, int(area.width() / across));
    const int yTicks = qMax(2, int(area.height() / kReadingLabelHeight));

    const qreal readingStep = roundStep(m_readingAxis->min(), m_readingAxis->max(), yTicks);
    m_readingAxis->setTickType(QValueAxis::TicksDynamic);
    // Anchored at 0, so ticks fall on whole multiples of the step.
    m_readingAxis->setTickAnchor(0);
    m_readingAxis->setTickInterval(readingStep);
    m_readingAxis->setLabelFormat(QStringLiteral("%.%1f").arg(decimalsFor(readingStep)));

    if (m_timeAxis == nullptr) {
        m_xAxis->setTickType(QValueAxis::TicksDynamic);
        m_xAxis->setTickAnchor(0);
        m_xAxis->setTickInterval(qMax<qreal>(1, roundStep(m_xAxis->min(), m_xAxis->max(), xTicks)));
        m_xAxis->setLabelFormat(QStringLiteral("%.0f"));
        return;
    }
    // The start is rounded up and the end truncated to whole milliseconds.
    const QList<TimeTick> ticks = timeTicks(qint64(std::ceil(m_timeAxis->min())), qint64(m_timeAxis->max()), xTicks);
    // New labels change the layout, which calls this again.
    if (ticks == m_timeTicks)
        return;
    m_timeTicks = ticks;
    for (const QString &label : m_timeAxis->categoriesLabels())
        m_timeAxis->remove(label);
    // The first category begins at the left of the view, so each one ends on its tick.
    m_timeAxis->setStartValue(m_timeAxis->min());
    for (const TimeTick &tick : ticks)
        m_timeAxis->append(tick.label, qreal(tick.msecs));
}

void LogChart::showTitle()
{
    // Counts the shown logs and remembers the last; a title appears only when exactly one is
    // shown.
    const Log *only = nullptr;
    qsizetype shown = 0;
    for (const Log &log : std::as_const(m_logs)) {
        if (log.shown) {
            only = &log;
            ++shown;
        }
    }
    // The title is drawn as rich text.
    setTitle(shown == 1 ? only->data.title.toHtmlEscaped() : QString());
}

void LogChart::drawInto(QPainter &painter, const QRectF &target)
{
    // A chart already in a scene renders its own area of that scene as it stands.
    if (scene() != nullptr) {
        scene()->render(&painter, target, sceneBoundingRect());
        return;
    }
    // The chart's own legend cuts long names short: the printed one is drawn below it.
    const qreal legendHeight = drawLegend(nullptr, target);
    // The chart gets what the measured legend leaves, never a negative height.
    const QRectF chartArea(target.topLeft(), QSizeF(target.width(), qMax(target.height() - legendHeight, 0.0)));
    QGraphicsScene scene;
    // A local scene lets the chart be laid out and rendered at the target's size.
    scene.addItem(this);
    legend()->hide();
    // The guard shows the legend again and takes the chart out of the local scene before it is
    // destroyed, since a scene deletes its items on destruction.
    const auto release = qScopeGuard([&] {
        legend()->show();
        scene.removeItem(this);
    });
    resize(chartArea.size());
    // Activating the layout now computes the plot area for the new size before rendering.
    if (layout() != nullptr)
        layout()->activate();
    scene.render(&painter, chartArea, QRectF(QPointF(0, 0), chartArea.size()));
    drawLegend(&painter, QRectF(chartArea.bottomLeft(), QSizeF(target.width(), legendHeight)));
}

qreal LogChart::drawLegend(QPainter *painter, const QRectF &area) const
{
    QFont font = legend()->font();
    font.setPixelSize(qMax(1, QFontInfo(font).pixelSize())); // as laid out on the screen, whatever the device
    const QFontMetricsF metrics(font);
    const qreal line = metrics.height();
    const qreal gap = line / 2;
    const qreal swatch = line * 0.7;
    if (painter != nullptr) {
        painter->save();
        painter->setFont(font);
        painter->setPen(legend()->labelColor());
    }
    qreal x = 0;
    qreal y = gap;
    qreal rowHeight = line;
    int drawn = 0;
    for (qsizetype i = 0; i < m_logs.size(); ++i) {
        if (!m_logs[i].shown)
            continue;
        const QString &name = m_logs[i].data.title;
        // The name may wrap within the area's width less the swatch, but never narrower than a
        // line's height.
        const qreal room = qMax(area.width() - swatch - gap, line);
        const QRectF text = metrics.boundingRect(QRectF(0, 0, room, 1e6), Qt::TextWordWrap, name);
        const qreal width = swatch + gap + text.width();
        // An item that does not fit moves to a new row, unless it is the first in its row.
        if (x > 0 && x + width > area.width()) {
            x = 0;
            y += rowHeight + gap / 2;
            rowHeight = line;
        }
        if (painter != nullptr) {
            painter->fillRect(QRectF(area.left() + x, area.top() + y + (line - swatch) / 2, swatch, swatch), colour(i));
            painter->drawText(QRectF(area.left() + x + swatch + gap, area.top() + y, text.width() + 1, text.height()),
                              Qt::TextWordWrap, name);
        }
        rowHeight = qMax(rowHeight, text.height());
        x += width + 2 * gap;
        ++drawn;
    }
    if (painter != nullptr)
        painter->restore();
    // With no shown logs nothing is drawn and no height taken; otherwise the last row plus a gap.
    return drawn == 0 ? 0 : y + rowHeight + gap;
}

} // namespace lmrk::drawing
