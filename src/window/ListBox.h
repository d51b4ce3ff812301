#pragma once

#include "RateLimiter.h"

#include <QListWidget>
#include <QStringList>

namespace lmrk::window {

// A one-column, unsorted, single-selection list that reports every double-click on a
// line, and one on an empty list. A click or double-click below the last line of a list
// with lines does nothing: the selection, and what was shown for it, stay as they were.
// Enter does what a double-click on the chosen line does. Every line shows its whole
// text as a tooltip.
//
// Lines can also be streamed in with appendLine() and selectLast(): the list then takes
// them in about four times a second, so that a line per received line stays cheap
// however fast they come. flush() takes in what waits at once; so does any clear.
class ListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit ListBox(QWidget *parent = nullptr);

    // Index of the selected line, -1 when none.
    int selectedIndex() const;

    // Appends a line as the last line.
    void appendLine(const QString &line);

    // Selects the line that is last now and scrolls it into view.
    void selectLast();

    // Empties the list, lines still waiting included.
    void clearLines();

    // Takes in the lines and the selection that still wait.
    void flush();

signals:
    void doubleClicked();

protected:
    bool viewportEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    bool belowTheLines(const QModelIndex &index, const QEvent *event) const;
    void takeInWaiting();

    QStringList m_waiting;
    int m_rowToSelect = -1;
    RateLimiter m_takeIn;
};

} // namespace lmrk::window
