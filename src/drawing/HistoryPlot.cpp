/*
 * Builds plot lines from a stored history: one per downloaded file, titled with its download where
 * an origin exists, or these joined into one line named by the serial, its x either time or a
 * running entry place, broken where files meet.
 */
#include "HistoryPlot.h"

#include "store/LogStore.h"

namespace lmrk::drawing {

QList<PlotData> historyPlotData(const store::LogStore &store, const QString &serial, HistoryLines lines,
                                std::span<const exchange_formats::LogOrigin> origins)
{
    QList<PlotData> files;
    // Slots count from 1; slot 0 of LogFiles and origins is never read.
    for (qsizetype slot = 1; slot <= store.FilesDownloaded; ++slot) {
        const store::LogFile &file = store.LogFiles[size_t(slot)];
        PlotData log = plotData(file, slot, file.Count());
        if (size_t(slot) < origins.size())
            log.title += QStringLiteral(", download %1").arg(origins[size_t(slot)].downloadId());
        files << std::move(log);
    }
    if (lines == HistoryLines::PerFile)
        return files;

    PlotData one{serial, {}, true, 0, {}, {}};
    for (const PlotData &file : std::as_const(files))
        one.againstTime = one.againstTime && (file.againstTime || file.points.isEmpty());
    qint32 placed = 0; // entries of the files before, drawn or left out
    for (const PlotData &file : std::as_const(files)) {
        const qsizetype first = one.points.size();
        if (first > 0 && !file.points.isEmpty())
            one.breaks << first;
        // Positions stay empty until some file has unreadable entries; then earlier points get
        // places 1, 2, 3 and so on, and later ones their place after every entry before.
        if (!one.positions.isEmpty() || file.unreadable > 0) {
            for (qsizetype j = one.positions.size(); j < first; ++j)
                one.positions << qint32(j + 1);
            for (qsizetype j = 0; j < file.points.size(); ++j)
                one.positions << placed + qint32(file.positionOf(j));
        }
        for (qsizetype j = 0; j < file.points.size(); ++j)
            one.points << QPointF(one.againstTime ? file.points[j].x() : qreal(placed) + file.positionOf(j), file.points[j].y());
        for (qsizetype b : file.breaks)
            if (one.againstTime)
                one.breaks << first + b;
        one.unreadable += file.unreadable;
        placed += qint32(file.points.size()) + file.unreadable;
    }
    return {one};
}

} // namespace lmrk::drawing
