#include "LogChart.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QScopeGuard>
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
constexpr qreal kHalfHour = 30 * 60 * 1000;
constexpr qreal kOutsideMarker = 7;

// Line colours that stay apart from each other and from the warning colour; logs after
// the last take hues spread around the circle.
constexpr std::array<QRgb, 10> kLineColours{0x1f5fbf, 0x2e9e44, 0xe08a00, 0x7b3fbf, 0x00a0b0,
                                            0x8c5a2b, 0xd23f9e, 0x5a6b7b, 0xa3a300, 0x003f7f};

// The range from `low` to `high` widened a little, and never empty.
std::pair<qreal, qreal> padded(qreal low, qreal high, qreal emptyHalfWidth)
{
    if (low == high)
        return {low - emptyHalfWidth, high + emptyHalfWidth};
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
    return qAbs(a - b) <= qAbs(span) * 1e-9;
}

} // namespace

LogChart::LogChart(QList<PlotData> logs, analysis::Limits limits, const QList<bool> &shown, QGraphicsItem *parent)
    : QChart(parent), m_limits(limits)
{
    // Axis numbers follow the user's locale, without group separators.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(locale);
    setLocalizeNumbers(true);
    legend()->setAlignment(Qt::AlignBottom);

    m_readingAxis = new QValueAxis;
    m_readingAxis->setTitleText(QStringLiteral("Reading"));
    addAxis(m_readingAxis, Qt::AlignLeft);
    connect(m_readingAxis, &QValueAxis::rangeChanged, this, &LogChart::placeTicks);
    connect(this, &QChart::plotAreaChanged, this, &LogChart::placeTicks);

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
        m_logs << Log{std::move(data), line, shown.value(m_logs.size(), shown.isEmpty())};
    }
    if (m_limits.any()) {
        m_outside = new QScatterSeries(this);
        m_outside->setName(QStringLiteral("Outside the limits"));
        m_outside->setMarkerSize(kOutsideMarker);
        placeOutsideOnTop();
    }
    rebuild();
}

QColor LogChart::colour(qsizetype index) const
{
    if (index < qsizetype(kLineColours.size()))
        return QColor(kLineColours[size_t(index)]);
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
    if (m_xAxis != nullptr)
        line->attachAxis(m_xAxis);
    return line;
}

void LogChart::placeOutsideOnTop()
{
    // Series of one kind are drawn in the order they were added.
    if (m_outside == nullptr)
        return;
    if (m_outside->chart() == this)
        removeSeries(m_outside);
    addSeries(m_outside);
    m_outside->setColor(outsideColour());
    m_outside->setBorderColor(outsideColour());
    m_outside->attachAxis(m_readingAxis);
    if (m_xAxis != nullptr)
        m_outside->attachAxis(m_xAxis);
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
    placeOutsideOnTop();
    rebuild();
}

void LogChart::extendLog(qsizetype index, const PlotData &log)
{
    Log &extended = m_logs[index];
    const qsizetype had = extended.data.points.size();
    const bool wasTimed = extended.data.againstTime;
    const Ranges full = fullRanges();
    const Ranges now = shownRanges();
    const bool showingAll = nearlyEqual(now.left, full.left, full.right - full.left)
        && nearlyEqual(now.right, full.right, full.right - full.left) && nearlyEqual(now.bottom, full.bottom, full.top - full.bottom)
        && nearlyEqual(now.top, full.top, full.top - full.bottom);
    if (extended.data.title != log.title)
        extended.line->setName(log.title.toHtmlEscaped());
    extended.data = log;
    showTitle();
    // A log that loses its times moves every point: drawn anew.
    if (timed() != m_alongTime || (had > 0 && wasTimed != log.againstTime)) {
        rebuild();
        return;
    }
    const QList<QPointF> added = pointsAlong(log, had);
    extended.line->append(added);
    extended.line->setPointsVisible(log.points.size() < kMarkedPoints);
    if (m_outside != nullptr && extended.shown) {
        QList<QPointF> outside;
        for (const QPointF &point : added) {
            if (m_limits.isOutside(point.y()))
                outside << point;
        }
        if (!outside.isEmpty())
            m_outside->append(outside);
    }
    if (showingAll)
        showAll();
}

qreal LogChart::xOf(qsizetype index, qsizetype j) const
{
    return m_alongTime ? m_logs[index].data.points[j].x() : qreal(j + 1);
}

bool LogChart::timed() const
{
    if (m_asked != Along::Time || m_logs.isEmpty())
        return false;
    // A log without entries lines up either way.
    return std::all_of(m_logs.cbegin(), m_logs.cend(),
                       [](const Log &log) { return !log.shown || log.data.points.isEmpty() || log.data.againstTime; });
}

QList<QPointF> LogChart::pointsAlong(const PlotData &data, qsizetype from) const
{
    if (m_alongTime)
        return data.points.mid(from);
    QList<QPointF> points;
    points.reserve(data.points.size() - from);
    for (qsizetype j = from; j < data.points.size(); ++j)
        points << QPointF(qreal(j + 1), data.points[j].y());
    return points;
}

void LogChart::rebuild()
{
    const bool alongTime = timed();
    if (m_xAxis == nullptr || alongTime != m_alongTime)
        placeXAxis(alongTime);
    for (const Log &log : std::as_const(m_logs)) {
        log.line->replace(pointsAlong(log.data));
        log.line->setPointsVisible(log.data.points.size() < kMarkedPoints);
        log.line->setVisible(log.shown);
        for (QLegendMarker *marker : legend()->markers(log.line))
            marker->setVisible(log.shown);
    }
    markOutside();
    showTitle();
    showAll();
}

void LogChart::placeXAxis(bool alongTime)
{
    m_alongTime = alongTime;
    if (m_xAxis != nullptr) {
        removeAxis(m_xAxis);
        delete m_xAxis;
    }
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
    for (QAbstractSeries *series : QChart::series())
        series->attachAxis(m_xAxis);
    // Zooming, panning and resizing change how many ticks fit and where the round values lie.
    connect(m_xAxis, &QValueAxis::rangeChanged, this, &LogChart::placeTicks);
    if (m_band != nullptr)
        connect(m_xAxis, &QValueAxis::rangeChanged, this, &LogChart::placeBand);
}

void LogChart::markOutside()
{
    if (m_outside == nullptr)
        return;
    QList<QPointF> outside;
    for (qsizetype index = 0; index < m_logs.size(); ++index) {
        const Log &log = std::as_const(m_logs)[index];
        if (!log.shown)
            continue;
        for (qsizetype j = 0; j < log.data.points.size(); ++j) {
            if (m_limits.isOutside(log.data.points[j].y()))
                outside << QPointF(xOf(index, j), log.data.points[j].y());
        }
    }
    m_outside->replace(outside);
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
    for (const std::optional<double> &limit : {m_limits.lower, m_limits.upper}) {
        if (limit)
            readings.take(*limit);
    }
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
    const int xTicks = qMax(2, int(area.width() / across));
    const int yTicks = qMax(2, int(area.height() / kReadingLabelHeight));

    const qreal readingStep = roundStep(m_readingAxis->min(), m_readingAxis->max(), yTicks);
    m_readingAxis->setTickType(QValueAxis::TicksDynamic);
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
    const QList<TimeTick> ticks = timeTicks(qint64(std::ceil(m_timeAxis->min())), qint64(m_timeAxis->max()), xTicks);
    // New labels change the layout, which calls this again.
    if (ticks == m_timeTicks)
        return;
    m_timeTicks = ticks;
    for (const QString &label : m_timeAxis->categoriesLabels())
        m_timeAxis->remove(label);
    m_timeAxis->setStartValue(m_timeAxis->min());
    for (const TimeTick &tick : ticks)
        m_timeAxis->append(tick.label, qreal(tick.msecs));
}

void LogChart::showTitle()
{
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
    if (scene() != nullptr) {
        scene()->render(&painter, target, sceneBoundingRect());
        return;
    }
    QGraphicsScene scene;
    scene.addItem(this);
    const auto release = qScopeGuard([&] { scene.removeItem(this); });
    resize(target.size());
    if (layout() != nullptr)
        layout()->activate();
    scene.render(&painter, target, QRectF(QPointF(0, 0), target.size()));
}

} // namespace lmrk::drawing
