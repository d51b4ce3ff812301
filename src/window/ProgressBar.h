#pragma once

#include "RateLimiter.h"

#include <QProgressBar>

namespace lmrk::window {

// The download's progress bar: a value past the maximum is held at the maximum, and a
// maximum of 0 or below shows an empty bar (never the busy animation). While it advances
// per received line, it is redrawn about four times a second; flush() shows it now.
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ProgressBar(QWidget *parent = nullptr);

    void setMax(int maximum);
    void setCount(int value);
    void advance();
    void flush();

private:
    void refresh();

    RateLimiter m_refresh;
    int m_max = 100;
    int m_value = 0;
};

} // namespace lmrk::window
