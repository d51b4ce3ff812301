#pragma once

#include "RateLimiter.h"
#include "exchanges/TransferEstimate.h"

#include <QElapsedTimer>
#include <QProgressBar>

namespace lmrk::window {

// The download's progress bar: a value past the maximum is held at the maximum, and a
// maximum of 0 or below shows an empty bar (never the busy animation). While it advances
// per received line, it is redrawn about four times a second; flush() shows it now.
// From setMax until endTransfer, once the rate is known, it reads for example
// "1,234 of 32,700 lines, about 13 min left"; otherwise it shows no text.
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ProgressBar(QWidget *parent = nullptr);

    void setMax(int maximum, exchanges::ProgressUnit unit);
    void setCount(int value);
    void advance();
    void flush();
    void endTransfer();
    // Empty and without text, for data that did not come over the line; the maximum stays.
    void reset();

private:
    void refresh();

    RateLimiter m_refresh;
    int m_max = 100;
    int m_value = 0;
    exchanges::TransferEstimate m_estimate;
    QElapsedTimer m_sinceStart;
};

} // namespace lmrk::window
