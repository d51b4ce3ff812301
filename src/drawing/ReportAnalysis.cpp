#include "ReportAnalysis.h"

#include "HistoryPlot.h"
#include "LogChart.h"
#include "PlotPoints.h"
#include "analysis/LogStatistics.h"
#include "analysis/StatisticsText.h"
#include "archive/ArchiveReports.h"
#include "store/LogStore.h"

#include <QPainter>

namespace lmrk::drawing {

void addStatisticsAndPlot(ReportContent &content, const archive::LimitsRead &read)
{
    content.text.provenance += archive::limitsLines(read, content.text.serial, content.locale);
    const analysis::Limits limits = read.limitsFor(content.text.serial);
    const QList<analysis::FileStatistics> files = analysis::downloadStatistics(content.store, limits);
    content.statistics.header = analysis::statisticsColumns();
    content.statistics.rows.clear();
    for (const analysis::FileStatistics &file : files)
        content.statistics.rows << analysis::statisticsCells(file, content.locale);

    QList<PlotData> logs;
    if (!content.origins.empty()) {
        // A history: one line for the instrument, however many files.
        logs = historyPlotData(content.store, content.text.serial, HistoryLines::One);
        if (logs.constFirst().points.isEmpty())
            logs.clear();
    } else {
        for (qsizetype slot = 1; slot <= content.store.FilesDownloaded; ++slot) {
            const store::LogFile &file = content.store.LogFiles[size_t(slot)];
            if (file.Count() > 0)
                logs << plotData(file, slot, file.Count());
        }
    }
    if (logs.isEmpty()) {
        content.drawPlot = {};
        return;
    }
    // The chart is laid out as the plot window would be at this width, then scaled to the
    // page, so that its lines, fonts and ticks keep their size on a page of any resolution.
    content.drawPlot = [logs, limits](QPainter &painter, const QRectF &area) {
        constexpr qreal kLaidOutWidth = 900;
        const qreal scale = area.width() / kLaidOutWidth;
        LogChart chart(logs, limits);
        painter.save();
        painter.translate(area.topLeft());
        painter.scale(scale, scale);
        chart.drawInto(painter, QRectF(0, 0, kLaidOutWidth, area.height() / scale));
        painter.restore();
    };
}

} // namespace lmrk::drawing
