#pragma once

#include "PlotPoints.h"
#include "exchange_formats/LogOrigin.h"

#include <QList>
#include <QString>
#include <span>

namespace lmrk::store {
class LogStore;
}

namespace lmrk::drawing {

// How an instrument's history is drawn: a line for each file, or one for the instrument.
enum class HistoryLines { PerFile, One };

// The readings of an instrument's history (`store`, its files in the order logged; the
// instrument named `serial`), each line broken where readings more than kLineGapMs
// apart follow each other and where a file ends. A line for each file is named as plotData()
// names it, with the download that first brought it where `origins` (by slot) says; the
// one line is named by `serial`. The one line is against time where every file is, else
// every reading by its place in the history.
QList<PlotData> historyPlotData(const store::LogStore &store, const QString &serial, HistoryLines lines,
                                std::span<const exchange_formats::LogOrigin> origins = {});

} // namespace lmrk::drawing
