#include "ProgressBar.h"

#include <QScopeGuard>

namespace lmrk::window {

ProgressBar::ProgressBar(QWidget *parent) : QProgressBar(parent), m_refresh(kStreamRedrawMs, [this] { refresh(); })
{
    setTextVisible(false);
    // Painted over the window's own background, so the window need not repaint what
    // lies under the bar each time it changes.
    setAutoFillBackground(true);
    refresh();
}

void ProgressBar::flush()
{
    m_refresh.runNow();
}

void ProgressBar::setMax(int maximum, exchanges::ProgressUnit unit)
{
    m_max = maximum;
    m_value = qBound(0, m_value, qMax(m_max, 0));
    m_estimate.start(maximum, unit);
    m_sinceStart.start();
    m_refresh.request();
}

void ProgressBar::setCount(int value)
{
    m_value = qBound(0, value, qMax(m_max, 0));
    m_refresh.request();
}

void ProgressBar::advance()
{
    setCount(m_value + 1);
}

void ProgressBar::endTransfer()
{
    m_sinceStart.invalidate();
    flush();
}

void ProgressBar::reset()
{
    m_sinceStart.invalidate();
    m_value = 0;
    flush();
}

void ProgressBar::refresh()
{
    // The bar paints itself at once on a new value and on showing its text; held until
    // all has changed, it is painted once, with the window's next update.
    setUpdatesEnabled(false);
    const auto paintOnce = qScopeGuard([this] { setUpdatesEnabled(true); });
    QString timeLeft;
    if (m_sinceStart.isValid() && m_max > 0) {
        m_estimate.observe(m_value, m_sinceStart.elapsed());
        timeLeft = m_estimate.timeLeftText();
    }
    if (!timeLeft.isEmpty())
        setFormat(m_estimate.countText() + QStringLiteral(", ") + timeLeft);
    setTextVisible(!timeLeft.isEmpty());

    const int shownMax = qMax(m_max, 1);
    if (maximum() != shownMax)
        setRange(0, shownMax);
    setValue(m_max > 0 ? m_value : 0);
}

} // namespace lmrk::window
