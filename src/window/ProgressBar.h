#pragma once

#include <QProgressBar>

// The download's progress bar: a value past the maximum is held at the maximum, and a
// maximum of 0 or below shows an empty bar (never the busy animation).
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ProgressBar(QWidget *parent = nullptr);

    void setMax(int maximum);
    void setCount(int value);
    void advance();
    int count() const { return m_value; }
    int max() const { return m_max; }

private:
    void refresh();

    int m_max = 100;
    int m_value = 0;
};
