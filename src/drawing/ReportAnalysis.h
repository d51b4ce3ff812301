#pragma once

#include "PdfReport.h"
#include "archive/TeamLimits.h"

namespace lmrk::drawing {

// Gives `content` what the numbers say of its logs against the limits in force for its
// instrument (`limits`, as read from the archive): a provenance line "Limits:" with the
// limits, who set them when and why (and that they are this PC's copy of the team's
// where they are), the statistics of every log as its table, and its plot, every log
// against time (by entry number where a time cannot be read) with the limits as a band,
// drawn as the plot window draws it; a history (content.origins given) as one line for
// the instrument (historyPlotData()). Drawing the plot needs a QApplication (a chart is
// a graphics widget).
void addStatisticsAndPlot(ReportContent &content, const archive::LimitsRead &limits);

} // namespace lmrk::drawing
