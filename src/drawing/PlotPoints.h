#pragma once

#include "exchange_formats/LogTimes.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace lmrk::store {
class LogFile;
}

namespace lmrk::drawing {

// Readings further apart in time than this are not joined by a line.
inline constexpr qint64 kLineGapMs = 60 * 60 * 1000;

// The readings of one log, ready to draw.
struct PlotData
{
    QString title;          // "File N, <date as received>", plain text
    QList<QPointF> points;  // one per entry whose reading could be read, in order: x is the
                            // local time in ms since the epoch, or the entry's position (1, 2, ...)
                            // when not every time can be read
    bool againstTime = false;
    qint32 unreadable = 0;  // entries left out: their reading could not be read
    QList<qint32> positions; // the entry's position of each point; empty while none is left out
    QList<qsizetype> breaks = {}; // the points that start the line anew, in order: no line joins them to the one before
                                  // (against time: each reading more than kLineGapMs after the one before)

    // The entry's position (1 for the first) of point j.
    qreal positionOf(qsizetype j) const { return positions.isEmpty() ? qreal(j + 1) : qreal(positions[j]); }

    friend bool operator==(const PlotData &, const PlotData &) = default;
};

// Whether `logs`, laid along time, would be thin strips in an empty plot: two or more of
// them are timed and together cover less than a tenth of the time from the first
// reading of any to the last. Logs that cannot be timed, or hold no reading, do not
// count.
bool farApartInTime(const QList<PlotData> &logs);

// Builds the plot data of one log entry by entry, so that a log still arriving is
// extended rather than read again; extended in steps it ends equal to plotData() of
// the same entries.
class PlotPoints
{
public:
    // The log in `slot` of its store (slot 0: the entries before the first file header),
    // timed by the file's date and each stamp (a stamp earlier than the one before it is
    // the next day). Its date and title are read here, once.
    PlotPoints(const store::LogFile &file, qsizetype slot);

    // Adds the file's entries after those already taken, up to its first `entries`.
    void extendTo(const store::LogFile &file, qsizetype entries);

    const PlotData &data() const { return m_data; }

private:
    PlotData m_data;
    qsizetype m_taken = 0; // entries taken, drawn or left out
    exchange_formats::EntryClock m_clock;
    bool m_everyTime = true;
    // Local midnight of the last day converted, when that day's UTC offset never changes.
    QDate m_day;
    qint64 m_midnight = 0;
    bool m_uniformDay = false;
};

// The first `entries` entries of file `slot`, as PlotPoints builds them.
PlotData plotData(const store::LogFile &file, qsizetype slot, qsizetype entries);

} // namespace lmrk::drawing
