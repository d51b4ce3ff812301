#include "ListBox.h"

#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QTimer>

ListBox::ListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);
}

int ListBox::selectedIndex() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void ListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListWidget::mouseDoubleClickEvent(event);
    emit DblClick();
}

void ListBox::selectLast()
{
    {
        // Telling the view at once would lay out every line again, for every line added.
        const QSignalBlocker quiet(selectionModel());
        setCurrentRow(count() - 1);
    }
    if (!m_showLastPending) {
        m_showLastPending = true;
        QTimer::singleShot(0, this, &ListBox::showLast);
    }
}

void ListBox::showLast()
{
    m_showLastPending = false;
    if (count() > 0)
        scrollToItem(item(count() - 1));
    viewport()->update();
}
