#pragma once

#include "PdfReport.h"
#include "analysis/Limits.h"

namespace lmrk::drawing {

// Gives `content` what the numbers say of its logs against `limits`: the statistics of
// every log as its table, and its plot, every log against time (by entry number where
// a time cannot be read) with the limits as a band, drawn as the plot window draws it.
// Drawing the plot needs a QApplication (a chart is a graphics widget).
void addStatisticsAndPlot(ReportContent &content, const analysis::Limits &limits);

} // namespace lmrk::drawing
