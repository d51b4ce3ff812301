#include "PlotWindow.h"

#include "PlotTicks.h"
#include "WindowServices.h"
#include "exchange_formats/LogTimes.h"
#include "store/LogStore.h"
#include "text/Failure.h"
#include "text/TextRules.h"

#include <QCategoryAxis>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>

namespace lmrk::window {

using namespace lmrk::exchange_formats;
using store::LogEntry;
using store::LogFile;
using text::Failure;

namespace {

// Below this many points each point is also marked, so that a single one shows.
constexpr qsizetype kMarkedPoints = 100;
constexpr qreal kWheelStep = 1.25;
// Room a tick label needs along its axis, in pixels: "dd.MM. hh:mm" across, a line down.
constexpr qreal kTimeLabelWidth = 85;
constexpr qreal kEntryLabelWidth = 60;
constexpr qreal kReadingLabelHeight = 40;

// Zooms with the wheel around the pointer and a dragged rectangle; tells where the
// pointer is in the chart's values.
class ZoomingChartView : public QChartView
{
public:
    ZoomingChartView(QChart *chart, std::function<void(QPointF)> pointerMoved)
        : QChartView(chart), m_pointerMoved(std::move(pointerMoved))
    {
        setRubberBand(QChartView::RectangleRubberBand);
        setMouseTracking(true);
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        if (event->angleDelta().y() == 0)
            return;
        const qreal factor = event->angleDelta().y() > 0 ? kWheelStep : 1 / kWheelStep;
        const QRectF area = chart()->plotArea();
        const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
        const QPointF pivot(qBound(area.left(), at.x(), area.right()), qBound(area.top(), at.y(), area.bottom()));
        chart()->zoomIn(QRectF(pivot - (pivot - area.topLeft()) / factor, area.size() / factor));
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        QChartView::mouseMoveEvent(event);
        const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
        if (chart()->plotArea().contains(at))
            m_pointerMoved(chart()->mapToValue(at));
    }

private:
    std::function<void(QPointF)> m_pointerMoved;
};

QString plotTitle(const LogFile &file, qsizetype slot)
{
    if (slot == 0)
        return QStringLiteral("Entries before the first file");
    const QString date = withoutPadding(file.LoggedOn.text());
    const QString number = QStringLiteral("File ") + text::decimal(file.FileNr);
    return date.isEmpty() ? number : number + QStringLiteral(", ") + date;
}

// The range of `values` widened a little, and never empty.
std::pair<qreal, qreal> paddedRange(qreal low, qreal high, qreal emptyHalfWidth)
{
    if (low == high)
        return {low - emptyHalfWidth, high + emptyHalfWidth};
    const qreal margin = (high - low) * 0.05;
    return {low - margin, high + margin};
}

} // namespace

PlotData plotData(const LogFile &file, qsizetype slot, qsizetype entries)
{
    PlotData data;
    data.title = plotTitle(file, slot);
    const qsizetype count = qBound<qsizetype>(0, entries, qsizetype(file.Count()));
    data.points.reserve(count);
    EntryClock clock(slot == 0 ? std::nullopt : loggedDate(file.LoggedOn.text()));
    LocalMsecs local;
    bool everyTime = count > 0;
    for (const LogEntry &entry : file.entries().first(size_t(count))) {
        const std::optional<EntryTime> time = clock.next(entry.Stamp.text());
        everyTime = everyTime && time.has_value();
        const qreal x = time ? qreal(local.of(time->date, time->time)) : qreal(data.points.size() + 1);
        data.points << QPointF(x, qreal(entry.Reading));
    }
    data.againstTime = everyTime;
    if (!everyTime) {
        for (qsizetype j = 0; j < count; ++j)
            data.points[j].setX(qreal(j + 1));
    }
    return data;
}

PlotWindow::PlotWindow(PlotData data, Dialogs &dialogs, FileNaming naming, QWidget *parent)
    : QWidget(parent, Qt::Window), m_data(std::move(data)), m_dialogs(dialogs), m_naming(std::move(naming))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("LMRK Plot: ") + m_data.title);

    auto *chart = new QChart;
    chart->setTitle(m_data.title.toHtmlEscaped()); // the title is drawn as rich text
    chart->legend()->hide();
    // Axis numbers follow the user's locale, without group separators.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    chart->setLocale(locale);
    chart->setLocalizeNumbers(true);

    m_series = new QLineSeries;
    m_series->setUseOpenGL(false);
    m_series->replace(m_data.points);
    m_series->setPointsVisible(m_data.points.size() < kMarkedPoints);
    chart->addSeries(m_series);

    qreal left = 0, right = 0, low = 0, high = 0;
    if (!m_data.points.isEmpty()) {
        left = right = m_data.points.first().x();
        low = high = m_data.points.first().y();
        for (const QPointF &p : std::as_const(m_data.points)) {
            left = qMin(left, p.x());
            right = qMax(right, p.x());
            low = qMin(low, p.y());
            high = qMax(high, p.y());
        }
    }
    if (m_data.againstTime) {
        m_timeAxis = new QCategoryAxis;
        m_timeAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        m_timeAxis->setTitleText(QStringLiteral("Time"));
        const auto [from, to] = paddedRange(left, right, 30 * 60 * 1000);
        m_timeAxis->setRange(from, to);
        m_xAxis = m_timeAxis;
    } else {
        m_xAxis = new QValueAxis;
        m_xAxis->setTitleText(QStringLiteral("Entry"));
        const auto [from, to] = paddedRange(left, right, 1);
        m_xAxis->setRange(from, to);
    }
    m_readingAxis = new QValueAxis;
    m_readingAxis->setTitleText(QStringLiteral("Reading"));
    const auto [bottom, top] = paddedRange(low, high, 1);
    m_readingAxis->setRange(bottom, top);
    chart->addAxis(m_xAxis, Qt::AlignBottom);
    chart->addAxis(m_readingAxis, Qt::AlignLeft);
    m_series->attachAxis(m_xAxis);
    m_series->attachAxis(m_readingAxis);
    m_view = new ZoomingChartView(chart, [this](QPointF value) { showEntryNear(value); });
    placeTicks();
    // Zooming and resizing change how many ticks fit and where the round values lie.
    connect(m_xAxis, &QValueAxis::rangeChanged, this, &PlotWindow::placeTicks);
    connect(m_readingAxis, &QValueAxis::rangeChanged, this, &PlotWindow::placeTicks);
    connect(chart, &QChart::plotAreaChanged, this, &PlotWindow::placeTicks);

    m_pointer = new QLabel;
    m_pointer->setTextFormat(Qt::PlainText);
    m_reset = new QPushButton(QStringLiteral("Reset Zoom"));
    m_save = new QPushButton(QStringLiteral("Save Image..."));
    m_close = new QPushButton(QStringLiteral("Close"));
    for (QPushButton *button : {m_reset, m_save, m_close})
        button->setAutoDefault(false);
    m_close->setAccessibleDescription(QStringLiteral("Closes the plot (Esc, Ctrl+W)"));
    connect(m_reset, &QPushButton::clicked, chart, &QChart::zoomReset);
    connect(m_save, &QPushButton::clicked, this, &PlotWindow::saveImage);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);

    auto *controls = new QHBoxLayout;
    controls->addWidget(m_pointer, 1);
    controls->addWidget(m_reset);
    controls->addWidget(m_save);
    controls->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(controls);
    resize(800, 500);
}

QChart *PlotWindow::chart() const
{
    return m_view->chart();
}

void PlotWindow::placeTicks()
{
    const QRectF area = chart()->plotArea();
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

void PlotWindow::showEntryNear(const QPointF &value)
{
    if (m_data.points.isEmpty())
        return;
    qsizetype nearest = 0;
    for (qsizetype i = 1; i < m_data.points.size(); ++i) {
        if (qAbs(m_data.points[i].x() - value.x()) < qAbs(m_data.points[nearest].x() - value.x()))
            nearest = i;
    }
    const QPointF point = m_data.points[nearest];
    QString where = QStringLiteral("Entry ") + text::decimal(nearest + 1);
    if (m_data.againstTime)
        where += QStringLiteral(", ") + QDateTime::fromMSecsSinceEpoch(qint64(point.x())).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    m_pointer->setText(where + QStringLiteral(": ") + text::singleToText(float(point.y())));
}

void PlotWindow::writeImage(const QString &path, bool svg) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    bool written = true;
    if (svg) {
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(m_view->size());
        generator.setViewBox(m_view->rect());
        QPainter painter(&generator);
        m_view->render(&painter);
        written = painter.end();
    } else {
        written = m_view->grab().save(&file, "PNG");
    }
    if (!written || !file.commit())
        throw Failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

void PlotWindow::saveImage()
{
    qsizetype filter = 0;
    const QString path = askFileToWrite(
        m_dialogs, this,
        {{QStringLiteral("PNG Image (*.png)"), QStringLiteral("SVG Drawing (*.svg)")}, {QStringLiteral("png"), QStringLiteral("svg")}, m_naming},
        &filter);
    if (path.isEmpty())
        return;
    try {
        writeImage(path, filter == 1);
    } catch (const Failure &failure) {
        m_dialogs.message(this, QStringLiteral("Not Saved: ") + failure.message(), QStringLiteral("LMRK"));
        return;
    }
    rememberFolder(settings::Folder::Save, path);
}

} // namespace lmrk::window
