#include "PlotWindow.h"

#include "WindowServices.h"
#include "exchange_formats/LogTimes.h"
#include "store/LogStore.h"
#include "text/Failure.h"
#include "text/TextRules.h"

#include <QChartView>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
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

// Local dates and times as ms since the epoch. A day whose UTC offset does not change is
// converted once: converting every entry on its own would cost more than drawing it.
class LocalMsecs
{
public:
    qint64 of(QDate date, QTime time)
    {
        if (date != m_day) {
            m_day = date;
            const QDateTime start(date, QTime(0, 0));
            m_midnight = start.toMSecsSinceEpoch();
            m_uniform = start.isValid() && start.time() == QTime(0, 0)
                && start.offsetFromUtc() == QDateTime(date, QTime(23, 59, 59)).offsetFromUtc();
        }
        return m_uniform ? m_midnight + time.msecsSinceStartOfDay() : QDateTime(date, time).toMSecsSinceEpoch();
    }

private:
    QDate m_day;
    qint64 m_midnight = 0;
    bool m_uniform = false;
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

PlotWindow::PlotWindow(PlotData data, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_data(std::move(data)), m_dialogs(dialogs)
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
    QAbstractAxis *xAxis = nullptr;
    if (m_data.againstTime) {
        auto *timeAxis = new QDateTimeAxis;
        const bool oneDay = QDateTime::fromMSecsSinceEpoch(qint64(left)).date() == QDateTime::fromMSecsSinceEpoch(qint64(right)).date();
        timeAxis->setFormat(oneDay ? QStringLiteral("hh:mm") : QStringLiteral("dd.MM. hh:mm"));
        timeAxis->setTitleText(QStringLiteral("Time"));
        const auto [from, to] = paddedRange(left, right, 30 * 60 * 1000);
        timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(from)), QDateTime::fromMSecsSinceEpoch(qint64(to)));
        xAxis = timeAxis;
    } else {
        auto *entryAxis = new QValueAxis;
        entryAxis->setTitleText(QStringLiteral("Entry"));
        entryAxis->setLabelFormat(QStringLiteral("%.0f"));
        const auto [from, to] = paddedRange(left, right, 1);
        entryAxis->setRange(from, to);
        xAxis = entryAxis;
    }
    auto *readingAxis = new QValueAxis;
    readingAxis->setTitleText(QStringLiteral("Reading"));
    const auto [bottom, top] = paddedRange(low, high, 1);
    readingAxis->setRange(bottom, top);
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(readingAxis, Qt::AlignLeft);
    m_series->attachAxis(xAxis);
    m_series->attachAxis(readingAxis);

    m_view = new ZoomingChartView(chart, [this](QPointF value) { showEntryNear(value); });
    m_pointer = new QLabel;
    m_pointer->setTextFormat(Qt::PlainText);
    m_reset = new QPushButton(QStringLiteral("Reset Zoom"));
    m_save = new QPushButton(QStringLiteral("Save Image..."));
    for (QPushButton *button : {m_reset, m_save})
        button->setAutoDefault(false);
    connect(m_reset, &QPushButton::clicked, chart, &QChart::zoomReset);
    connect(m_save, &QPushButton::clicked, this, &PlotWindow::saveImage);

    auto *controls = new QHBoxLayout;
    controls->addWidget(m_pointer, 1);
    controls->addWidget(m_reset);
    controls->addWidget(m_save);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(controls);
    resize(800, 500);
}

QChart *PlotWindow::chart() const
{
    return m_view->chart();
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
    const QString path = m_dialogs.saveFileName({QStringLiteral("PNG Image (*.png)"), QStringLiteral("SVG Drawing (*.svg)")}, &filter);
    if (path.isEmpty())
        return;
    try {
        writeImage(path, filter == 1);
    } catch (const Failure &failure) {
        m_dialogs.message(QStringLiteral("Not Saved: ") + failure.message(), QStringLiteral("LMRK"));
    }
}

} // namespace lmrk::window
