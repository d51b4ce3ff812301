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

signals:
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
