/*
 * Shows logs as lines on a chart in a window of its own. A checkable list of the logs sits beside
 * the chart, with an entry-number or time layout switch, a readout of the entry nearest the
 * pointer, and PNG or SVG export. plotLogs turns a LogStore into plot data plus the store slot of
 * each log, and the constructor builds a LogChart from them that ZoomingChartView zooms and pans.
 * While a download runs, followDownload, entriesArrived and downloadEnded are called in that
 * order. Between the first and the last, m_store points at the caller's store. drawArrived then
 * extends the log being received and appends each newly downloaded slot, keeping list rows, chart
 * logs and m_slots in the same order.
 */
#include "PlotWindow.h"

#include "WindowServices.h"
#include "store/LogStore.h"
#include "text/Failure.h"
#include "text/TextRules.h"

#include <QChartView>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>

namespace lmrk::window {

using drawing::LogChart;
using drawing::PlotData;
using store::LogFile;
using text::Failure;

namespace {

// Zooming out divides by the same factor, so one step in and one step out show the same range
// again.
constexpr qreal kZoomStep = 1.25;
// An arrow key moves the view by this part of the plot area.
constexpr qreal kPanStep = 0.1;
// Caps the width of the log list and of the note below it, so the chart takes the rest of the
// width.
constexpr int kListWidth = 220;

// Zooms with the wheel around the pointer, with + and -, and into a dragged rectangle;
// pans with the middle button and the arrow keys; Home shows everything; tells where the
// pointer is in the chart's values.
class ZoomingChartView : public QChartView
{
public:
    ZoomingChartView(LogChart *chart, std::function<void(QPointF)> pointerMoved)
        : QChartView(chart), m_logChart(chart), m_pointerMoved(std::move(pointerMoved))
    {
        // A left-button drag draws a rectangle and zooms into it.
        setRubberBand(QChartView::RectangleRubberBand);
        // Move events arrive with no button held, which keeps the pointer readout live.
        setMouseTracking(true);
        // The view takes keyboard focus, so the arrow, +, - and Home keys reach keyPressEvent.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // A purely horizontal scroll does not zoom.
        if (event->angleDelta().y() == 0)
            return;
        const qreal factor = event->angleDelta().y() > 0 ? kZoomStep : 1 / kZoomStep;
        const QRectF area = chart()->plotArea();
        const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
        const QPointF pivot(qBound(area.left(), at.x(), area.right()), qBound(area.top(), at.y(), area.bottom()));
        // The pivot is clamped into the plot area and keeps its relative place in the smaller
        // rectangle. For an area 400 wide with the pointer at 100 and a factor of 1.25, the
        // rectangle starts at 100 - 100/1.25 = 20 and is 320 wide, so 100 stays a quarter of the
        // way across.
        chart()->zoomIn(QRectF(pivot - (pivot - area.topLeft()) / factor, area.size() / factor));
        event->accept();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // One key press pans by a tenth of the plot area, in pixels.
        const QSizeF step = chart()->plotArea().size() * kPanStep;
        switch (event->key()) {
        case Qt::Key_Left: chart()->scroll(-step.width(), 0); break;
        case Qt::Key_Right: chart()->scroll(step.width(), 0); break;
        // Up and Down use the same sign rule as the middle-button drag below, where a positive dy
        // is screen movement down.
        case Qt::Key_Up: chart()->scroll(0, step.height()); break;
        case Qt::Key_Down: chart()->scroll(0, -step.height()); break;
        case Qt::Key_Plus:
        // "=" zooms in as well, since "+" on many keyboards needs Shift on that key.
        case Qt::Key_Equal: chart()->zoom(kZoomStep); break;
        case Qt::Key_Minus: chart()->zoom(1 / kZoomStep); break;
        case Qt::Key_Home: m_logChart->showAll(); break;
        // Other keys go to QChartView and are not accepted here.
        default: QChartView::keyPressEvent(event); return;
        }
        event->accept();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::MiddleButton) {
            QChartView::mousePressEvent(event);
            return;
        }
        // Only the middle button starts a pan; other buttons keep QChartView's rubber band.
        m_dragFrom = event->position();
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_dragFrom && (event->buttons() & Qt::MiddleButton)) {
            // The chart follows the pointer: the view moves against it.
            const QPointF moved = event->position() - *m_dragFrom;
            // The start point moves with each event, so every scroll is the movement since the
            // last event, not since the press.
            m_dragFrom = event->position();
            chart()->scroll(-moved.x(), moved.y());
            event->accept();
            return;
        }
        QChartView::mouseMoveEvent(event);
        // The readout is updated only while the pointer is over the plot area, with its position
        // converted to axis values.
        const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
        if (chart()->plotArea().contains(at))
            m_pointerMoved(chart()->mapToValue(at));
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::MiddleButton) {
            QChartView::mouseReleaseEvent(event);
            return;
        }
        m_dragFrom.reset();
        event->accept();
    }

private:
    LogChart *m_logChart;
    std::function<void(QPointF)> m_pointerMoved;
    // Empty whenever no middle-button drag is under way.
    std::optional<QPointF> m_dragFrom;
};

QIcon swatch(const QColor &colour)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

PlotLogs plotLogs(const store::LogStore &store, qsizetype entryView, qsizetype entryViewEntries)
{
    PlotLogs out;
    // Slot 0 is plotted only when it holds entries. Slots 1 to FilesDownloaded are plotted
    // inclusively, so logs and fileSlots stay parallel.
    for (qsizetype slot = store.LogFiles[0].Count() > 0 ? 0 : 1; slot <= store.FilesDownloaded; ++slot) {
        const LogFile &file = store.LogFiles[size_t(slot)];
        // The log shown in the entry view is cut to the entries that view has; every other log is
        // plotted whole.
        out.logs << drawing::plotData(file, slot, slot == entryView ? entryViewEntries : file.Count());
        out.fileSlots << slot;
    }
    return out;
}

PlotWindow::PlotWindow(PlotLogs logs, const QList<qsizetype> &checked, analysis::Limits limits, Dialogs &dialogs,
                       FileNaming naming, QWidget *parent)
    : QWidget(parent, Qt::Window), m_slots(std::move(logs.fileSlots)), m_dialogs(dialogs), m_naming(std::move(naming))
{
    // The window deletes itself when closed.
    setAttribute(Qt::WA_DeleteOnClose);
    const QList<PlotData> listed = logs.logs;
    QList<bool> shown(listed.size(), false);
    // Out-of-range indexes in checked are ignored, and repeated ones mark the same log once.
    for (const qsizetype index : checked) {
        if (index >= 0 && index < listed.size())
            shown[index] = true;
    }
    m_chart = new LogChart(std::move(logs.logs), limits, shown);
    // The title names the first checked log; with none checked it ends after the colon and
    // m_firstChecked stays null.
    const qsizetype first = shown.indexOf(true);
    setWindowTitle(QStringLiteral("LMRK Plot: ") + (first >= 0 ? listed[first].title : QString()));
    if (first >= 0)
        m_firstChecked = m_chart->line(first);

    m_view = new ZoomingChartView(m_chart, [this](QPointF value) { showEntryNear(value); });
    m_files = new QListWidget;
    m_files->setAccessibleName(QStringLiteral("Logs"));
    m_files->setMaximumWidth(kListWidth);
    for (qsizetype i = 0; i < listed.size(); ++i)
        listLog(listed[i], shown[i]);
    // A list row is the chart's log index, because listLog adds the rows in the chart's order.
    connect(m_files, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        m_chart->setShown(m_files->row(item), item->checkState() == Qt::Checked);
    });
    m_byEntry = new QCheckBox(QStringLiteral("By entry number"));
    m_byEntry->setToolTip(QStringLiteral("Lays the logs over each other from their first entry. "
                                         "Logs whose times cannot be read are always drawn by entry number."));
    connect(m_byEntry, &QCheckBox::toggled, this,
            [this](bool on) { m_chart->setAlong(on ? drawing::Along::EntryNumber : drawing::Along::Time); });

    // Logs days apart would be thin strips along time: they open one over the other.
    QList<PlotData> checkedLogs;
    for (qsizetype i = 0; i < listed.size(); ++i)
        if (shown[i])
            checkedLogs << listed[i];
    m_note = new QLabel;
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setMaximumWidth(kListWidth);
    m_note->setAccessibleName(QStringLiteral("About the plot"));
    // Only the checked logs decide whether the plot opens by entry number.
    if (drawing::farApartInTime(checkedLogs)) {
        m_byEntry->setChecked(true);
        m_note->setText(QStringLiteral("These logs lie far apart in time: they are drawn by entry number. Clear "
                                       "\"By entry number\" to place them along time."));
    }
    m_note->setVisible(!m_note->text().isEmpty());
    // Clearing the box hides the note for good; checking it again does not bring it back.
    connect(m_byEntry, &QCheckBox::toggled, m_note, [this](bool on) {
        if (!on)
            m_note->hide();
    });

    m_pointer = new QLabel;
    m_pointer->setTextFormat(Qt::PlainText);
    m_reset = new QPushButton(QStringLiteral("Reset Zoom"));
    m_save = new QPushButton(QStringLiteral("Save Image..."));
    m_close = new QPushButton(QStringLiteral("Close"));
    // No button presses itself on Enter.
    for (QPushButton *button : {m_reset, m_save, m_close})
        button->setAutoDefault(false);
    m_reset->setAccessibleDescription(QStringLiteral("Shows every reading again (Home)"));
    m_close->setAccessibleDescription(QStringLiteral("Closes the plot (Esc, Ctrl+W)"));
    connect(m_reset, &QPushButton::clicked, m_chart, &LogChart::showAll);
    connect(m_save, &QPushButton::clicked, this, &PlotWindow::saveImage);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);

    // A single shot that entriesArrived starts only when it is idle, so a burst of arrivals gives
    // at most one redraw per interval.
    m_redraw.setSingleShot(true);
    connect(&m_redraw, &QTimer::timeout, this, &PlotWindow::drawArrived);

    auto *side = new QVBoxLayout;
    side->addWidget(m_files, 1);
    side->addWidget(m_byEntry);
    side->addWidget(m_note);
    auto *chartAndList = new QHBoxLayout;
    chartAndList->addWidget(m_view, 1);
    chartAndList->addLayout(side);
    auto *controls = new QHBoxLayout;
    controls->addWidget(m_pointer, 1);
    controls->addWidget(m_reset);
    controls->addWidget(m_save);
    controls->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(chartAndList, 1);
    layout->addLayout(controls);
    m_view->setFocus();
    resize(1000, 520);
}

QLineSeries *PlotWindow::series() const
{
    return m_firstChecked;
}

void PlotWindow::listLog(const PlotData &log, bool checked)
{
    // The swatch colour is taken for the row about to be added, which matches the chart's index
    // for this log.
    auto *item = new QListWidgetItem(swatch(m_chart->colour(m_files->count())), log.title);
    item->setToolTip(log.title);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // No itemChanged reaches the chart while the item is added, so adding a row never toggles a
    // log.
    const QSignalBlocker quiet(m_files);
    m_files->addItem(item);
}

void PlotWindow::showEntryNear(const QPointF &value)
{
    // Nearest on the screen: distances along each axis as parts of the range shown.
    const qreal across = qMax(xAxis()->max() - xAxis()->min(), 1e-9);
    const qreal up = qMax(readingAxis()->max() - readingAxis()->min(), 1e-9);
    qsizetype nearestLog = -1;
    qsizetype nearest = 0;
    qreal best = 0;
    qsizetype shown = 0;
    for (qsizetype i = 0; i < m_chart->logCount(); ++i) {
        if (!m_chart->isShown(i))
            continue;
        ++shown;
        const QList<QPointF> &points = m_chart->log(i).points;
        for (qsizetype j = 0; j < points.size(); ++j) {
            const qreal dx = (m_chart->xOf(i, j) - value.x()) / across;
            const qreal dy = (points[j].y() - value.y()) / up;
            // For example, with 100 across and 10 up, a point 5 and 1 away scores 0.05² + 0.1² =
            // 0.0125. Only the comparison matters, so no square root is taken.
            const qreal distance = dx * dx + dy * dy;
            // On a tie the earlier log and entry are kept.
            if (nearestLog < 0 || distance < best) {
                nearestLog = i;
                nearest = j;
                best = distance;
            }
        }
    }
    // With no shown log holding points, the readout keeps its last text.
    if (nearestLog < 0)
        return;
    const PlotData &log = m_chart->log(nearestLog);
    // Entries are numbered from 1, and a time is added only for a log plotted against time, whose
    // x is milliseconds since the epoch.
    QString where = QStringLiteral("Entry ") + text::decimal(nearest + 1);
    if (log.againstTime)
        where += QStringLiteral(", ")
            + QDateTime::fromMSecsSinceEpoch(qint64(log.points[nearest].x())).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    where += QStringLiteral(": ") + text::singleToText(float(log.points[nearest].y()));
    // The log's title is added only when more than one log is shown.
    m_pointer->setText(shown > 1 ? log.title + QStringLiteral(", ") + where : where);
}

void PlotWindow::writeImage(const QString &path, bool svg) const
{
    // QSaveFile replaces the target only on commit, so a failed write leaves any existing file as
    // it was.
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
    // A failed render skips the commit, and the file is discarded.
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
        // Filter 1 writes an SVG drawing; any other index writes a PNG of the view.
        writeImage(path, filter == 1);
    } catch (const Failure &failure) {
        m_dialogs.message(this, QStringLiteral("Not Saved: ") + failure.message(), QStringLiteral("LMRK"));
        return;
    }
    // The folder is recorded only after a successful save.
    rememberFolder(settings::Folder::Save, path);
}

void PlotWindow::followDownload(const store::LogStore &store, std::chrono::milliseconds interval)
{
    // Only the store's address is kept, so the store must outlive the download until
    // downloadEnded.
    m_store = &store;
    m_redraw.setInterval(interval);
    // The last listed slot becomes the log being received and is read again from the store.
    if (!m_slots.isEmpty())
        m_receiving.emplace(store.LogFiles[size_t(m_slots.last())], m_slots.last());
    drawArrived();
}

void PlotWindow::entriesArrived()
{
    if (following() && !m_redraw.isActive())
        m_redraw.start();
}

void PlotWindow::downloadEnded()
{
    if (!following())
        return;
    // A pending redraw is dropped, replaced by one final draw, and then the window stops
    // following.
    m_redraw.stop();
    drawArrived();
    m_store = nullptr;
    m_receiving.reset();
}

void PlotWindow::drawArrived()
{
    const store::LogStore &store = *m_store;
    if (m_receiving) {
        const qsizetype slot = m_slots.last();
        const LogFile &file = store.LogFiles[size_t(slot)];
        // A file whose date came after its header is read again with it.
        if (m_receiving->data().points.isEmpty())
            m_receiving.emplace(file, slot);
        m_receiving->extendTo(file, file.Count());
        const qsizetype last = m_slots.size() - 1;
        // The list row is renamed only when the received title differs from the chart's.
        if (m_chart->log(last).title != m_receiving->data().title) {
            m_files->item(int(last))->setText(m_receiving->data().title);
            m_files->item(int(last))->setToolTip(m_receiving->data().title);
        }
        m_chart->extendLog(last, m_receiving->data());
    }
    // With no logs listed, new slots start as plotLogs starts them; otherwise just after the last
    // listed slot.
    const qsizetype firstNew = m_slots.isEmpty() ? (store.LogFiles[0].Count() > 0 ? 0 : 1) : m_slots.last() + 1;
    for (qsizetype slot = firstNew; slot <= store.FilesDownloaded; ++slot) {
        const LogFile &file = store.LogFiles[size_t(slot)];
        // A new log is checked when nothing was listed or the previous last log was checked, and
        // that log is then unchecked. The check thus moves to the newest log.
        const bool checked = m_slots.isEmpty() || m_files->item(m_files->count() - 1)->checkState() == Qt::Checked;
        if (!m_slots.isEmpty() && checked) {
            const QSignalBlocker quiet(m_files);
            m_files->item(m_files->count() - 1)->setCheckState(Qt::Unchecked);
            m_chart->setShown(m_slots.size() - 1, false);
        }
        // Each new slot becomes the receiving log in turn, and the last one stays receiving.
        m_receiving.emplace(file, slot);
        m_receiving->extendTo(file, file.Count());
        m_slots << slot;
        listLog(m_receiving->data(), checked);
        m_chart->addLog(m_receiving->data(), checked);
    }
    // The title names the log being received while it is drawn; its date may come after
    // its header.
    if (m_receiving && m_chart->isShown(m_slots.size() - 1))
        setWindowTitle(QStringLiteral("LMRK Plot: ") + m_receiving->data().title);
}

} // namespace lmrk::window
