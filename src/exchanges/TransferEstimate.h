#pragma once

#include "ExchangeHost.h"

#include <QLocale>
#include <QString>

namespace lmrk::exchanges {

// How far a listing has come, how fast it comes and how long the rest will take, from
// the counts a front end observes while it runs; the window's progress bar and lmrk-cli
// show the same figures. Times are milliseconds on any steady clock. The rate is the
// average since the first count above 0 was observed (the instrument sends at an even
// pace, and the wait for its first line is no part of it); it is known once a second of
// it has passed and more has come meanwhile.
class TransferEstimate
{
public:
    // A listing of `announced` lines or records begins; what was observed before is dropped.
    void start(int announced, ProgressUnit unit);

    // `done` counted by `atMs`.
    void observe(int done, qint64 atMs);

    int done() const { return m_done; }
    int announced() const { return m_announced; }
    bool rateKnown() const;

    // Lines (or records) a second; 0 while the rate is not known.
    double perSecond() const;

    // Seconds until all that was announced has come; -1 while the rate is not known.
    qint64 secondsLeft() const;

    // "1,234 of 32,700 lines" (the locale's digit grouping).
    QString countText(const QLocale &locale = QLocale()) const;

    // "36 lines/s"; empty while the rate is not known.
    QString rateText(const QLocale &locale = QLocale()) const;

    // "about 13 min left", "about 40 s left", "about 1 h 5 min left"; empty while the
    // rate is not known.
    QString timeLeftText(const QLocale &locale = QLocale()) const;

private:
    QString unitName() const;

    ProgressUnit m_unit = ProgressUnit::Lines;
    int m_announced = 0;
    int m_done = 0;
    qint64 m_at = 0;
    int m_firstDone = 0;     // the first count above 0, and when it was seen
    qint64 m_firstAt = -1;
};

} // namespace lmrk::exchanges
