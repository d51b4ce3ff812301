#include "ListBox.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QToolTip>

namespace lmrk::window {

ListBox::ListBox(QWidget *parent)
    : QListWidget(parent), m_takeIn(kStreamRedrawMs, [this] { takeInWaiting(); })
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);
    // Its frame and scroll bar cover it whole; drawn on a background of its own, a list
    // that scrolls as lines stream in does not repaint the frame around it each time.
    setAutoFillBackground(true);
}

int ListBox::selectedIndex() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

bool ListBox::belowTheLines(const QModelIndex &index, const QEvent *event) const
{
    return event != nullptr && dynamic_cast<const QMouseEvent *>(event) != nullptr && !index.isValid() && count() > 0;
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // The view would drop the selection, and a double-click there would then show slot 0.
    if (belowTheLines(index, event))
        return QItemSelectionModel::NoUpdate;
    return QListWidget::selectionCommand(index, event);
}

bool ListBox::viewportEvent(QEvent *event)
{
    // Made when asked for, so that a line per received line stays cheap; plain text,
    // whatever the instrument sent.
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QListWidgetItem *line = itemAt(help->pos());
        if (line != nullptr && !line->text().isEmpty())
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(line->text(), Qt::WhiteSpaceNormal), viewport(),
                               visualItemRect(line));
        else
            QToolTip::hideText();
        return true;
    }
    return QListWidget::viewportEvent(event);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (!belowTheLines(indexAt(event->position().toPoint()), event))
        emit doubleClicked();
}

void ListBox::keyPressEvent(QKeyEvent *event)
{
    // So that what a double-click does is reached with the keyboard alone.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit doubleClicked();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void ListBox::appendLine(const QString &line)
{
    m_waiting << line;
    m_takeIn.request();
}

void ListBox::selectLast()
{
    m_rowToSelect = int(count() + m_waiting.size()) - 1;
    m_takeIn.request();
}

void ListBox::clearLines()
{
    m_waiting.clear();
    m_rowToSelect = -1;
    clear();
}

void ListBox::flush()
{
    m_takeIn.runNow();
}

void ListBox::takeInWaiting()
{
    if (!m_waiting.isEmpty())
        addItems(std::exchange(m_waiting, {}));
    if (m_rowToSelect >= 0) {
        setCurrentRow(m_rowToSelect);
        scrollToItem(item(m_rowToSelect));
        m_rowToSelect = -1;
    }
}

} // namespace lmrk::window
