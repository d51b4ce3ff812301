#include "ReportAnalysis.h"

#include "LogChart.h"
#include "PlotPoints.h"
#include "analysis/LogStatistics.h"
#include "analysis/StatisticsText.h"
#include "store/LogStore.h"

#include <QPainter>

namespace lmrk::drawing {

namespace {

// The limits in force as the report's provenance says them, a line each: the limits,
// who set them when, why, and where this PC's copy of the team's stands in for them.
QList<std::pair<QString, QString>> limitsLines(const archive::LimitsRead &read, const QString &serial, const QLocale &locale)
{
    const archive::LimitsSet *set = read.inForce.setFor(serial);
    if (set == nullptr || !set->limits.any())
        return {{QStringLiteral("Limits:"), QStringLiteral("none set")}};
    const auto one = [&locale](const std::optional<double> &limit) { return limit ? locale.toString(*limit) : QStringLiteral("none"); };
    const auto utc = [](const QDateTime &time) { return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC"); };
    QList<std::pair<QString, QString>> lines{
        {QStringLiteral("Limits:"), QStringLiteral("lower %1, upper %2 (%3)")
                                        .arg(one(set->limits.lower), one(set->limits.upper),
                                             read.inForce.ownSet(serial) != nullptr ? QStringLiteral("the instrument's own")
                                                                                    : QStringLiteral("the default for all instruments"))},
        {QStringLiteral("Limits set:"), QStringLiteral("by %1 on %2, %3").arg(set->role, set->host, utc(set->utc))},
        {QStringLiteral("Limits reason:"), set->reason}};
    if (!read.teamFailure.isEmpty())
        lines.append({QStringLiteral("Limits from:"), QStringLiteral("this PC's copy of the team's, taken %1").arg(utc(read.copiedUtc))});
    return lines;
}

} // namespace

void addStatisticsAndPlot(ReportContent &content, const archive::LimitsRead &read)
{
    content.provenance += limitsLines(read, content.serial, content.locale);
    const analysis::Limits limits = read.limitsFor(content.serial);
    const QList<analysis::FileStatistics> files = analysis::downloadStatistics(content.store, limits);
    content.statistics.header = analysis::statisticsColumns();
    content.statistics.rows.clear();
    for (const analysis::FileStatistics &file : files)
        content.statistics.rows << analysis::statisticsCells(file, content.locale);

    QList<PlotData> logs;
    for (qsizetype slot = 1; slot <= content.store.FilesDownloaded; ++slot) {
        const store::LogFile &file = content.store.LogFiles[size_t(slot)];
        if (file.Count() > 0)
            logs << plotData(file, slot, file.Count());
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
