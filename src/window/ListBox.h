#pragma once

#include <QListWidget>

// A one-column, unsorted, single-selection list that reports every double-click,
// also one on an empty list or below the last line.
class ListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit ListBox(QWidget *parent = nullptr);

    // Index of the selected line, -1 when none.
    int selectedIndex() const;

    // Selects the last line and scrolls it into view. The view catches up the next time
    // events run, so a line added and selected per received line stays cheap however
    // long the list grows.
    void selectLast();

signals:
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void showLast();

    bool m_showLastPending = false;
};
