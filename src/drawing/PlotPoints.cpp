#include "PlotPoints.h"

#include "store/LogStore.h"
#include "text/TextRules.h"

#include <QDateTime>

namespace lmrk::drawing {

using namespace lmrk::exchange_formats;
using store::LogEntry;
using store::LogFile;

namespace {

QString plotTitle(const LogFile &file, qsizetype slot)
{
    if (slot == 0)
        return QStringLiteral("Entries before the first file");
    const QString date = withoutPadding(file.LoggedOn.text());
    const QString number = QStringLiteral("File ") + text::decimal(file.FileNr);
    return date.isEmpty() ? number : number + QStringLiteral(", ") + date;
}

} // namespace

PlotPoints::PlotPoints(const LogFile &file, qsizetype slot)
    : m_clock(slot == 0 ? std::nullopt : loggedDate(file.LoggedOn.text()))
{
    m_data.title = plotTitle(file, slot);
}

void PlotPoints::extendTo(const LogFile &file, qsizetype entries)
{
    const qsizetype from = m_taken;
    const qsizetype to = qBound<qsizetype>(from, entries, qsizetype(file.Count()));
    m_data.points.reserve(to - m_data.unreadable);
    for (const LogEntry &entry : file.entries().subspan(size_t(from), size_t(to - from))) {
        const qint32 position = qint32(++m_taken);
        const qreal reading = qreal(entry.Reading);
        // Taken also for an entry left out: a later stamp earlier than its own is the next day.
        const std::optional<EntryTime> time = m_everyTime ? m_clock.next(entry.Stamp.text()) : std::nullopt;
        if (m_everyTime && !time) {
            // One entry without a time puts the whole log along entry positions.
            m_everyTime = false;
            for (qsizetype j = 0; j < m_data.points.size(); ++j)
                m_data.points[j].setX(m_data.positionOf(j));
            m_data.breaks.clear(); // entries side by side have no gaps
        }
        if (entry.readingUnreadable) {
            // Left out and counted: its 0 is no reading. The points after it keep their places.
            if (m_data.positions.isEmpty())
                for (qsizetype j = 0; j < m_data.points.size(); ++j)
                    m_data.positions << qint32(j + 1);
            ++m_data.unreadable;
            continue;
        }
        if (!m_data.positions.isEmpty())
            m_data.positions << position;
        if (!m_everyTime) {
            m_data.points << QPointF(qreal(position), reading);
            continue;
        }
        // A day whose UTC offset does not change is converted once: converting every
        // entry on its own would cost more than drawing it.
        if (time->date != m_day) {
            m_day = time->date;
            const QDateTime start(m_day, QTime(0, 0));
            m_midnight = start.toMSecsSinceEpoch();
            m_uniformDay = start.isValid() && start.time() == QTime(0, 0)
                && start.offsetFromUtc() == QDateTime(m_day, QTime(23, 59, 59)).offsetFromUtc();
        }
        const qint64 msecs = m_uniformDay ? m_midnight + time->time.msecsSinceStartOfDay()
                                          : QDateTime(time->date, time->time).toMSecsSinceEpoch();
        if (!m_data.points.isEmpty() && qreal(msecs) - m_data.points.constLast().x() > qreal(kLineGapMs))
            m_data.breaks << m_data.points.size();
        m_data.points << QPointF(qreal(msecs), reading);
    }
    m_data.againstTime = m_everyTime && !m_data.points.isEmpty();
}

PlotData plotData(const LogFile &file, qsizetype slot, qsizetype entries)
{
    PlotPoints points(file, slot);
    points.extendTo(file, entries);
    return points.data();
}

bool farApartInTime(const QList<PlotData> &logs)
{
    qreal covered = 0;
    qreal first = 0;
    qreal last = 0;
    int timed = 0;
    for (const PlotData &log : logs) {
        if (!log.againstTime || log.points.isEmpty())
            continue;
        const qreal start = log.points.constFirst().x();
        const qreal end = log.points.constLast().x();
        covered += end - start;
        first = timed == 0 ? start : qMin(first, start);
        last = timed == 0 ? end : qMax(last, end);
        ++timed;
    }
    return timed >= 2 && covered * 10 < last - first;
}

} // namespace lmrk::drawing
