#include "StatisticsTable.h"

#include "analysis/StatisticsText.h"

#include <QHeaderView>
#include <QTextDocument>

namespace lmrk::window {

StatisticsTable::StatisticsTable(QWidget *parent) : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(false);
    verticalHeader()->hide();
    const QStringList columns = analysis::statisticsColumns();
    setColumnCount(int(columns.size()));
    setHorizontalHeaderLabels(columns);
}

void StatisticsTable::setStatistics(const QList<analysis::FileStatistics> &files)
{
    m_files = files;
    const QLocale locale = analysis::userLocale();
    setRowCount(int(files.size()));
    for (int row = 0; row < files.size(); ++row) {
        const QStringList cells = analysis::statisticsCells(files[row], locale);
        for (int column = 0; column < cells.size(); ++column) {
            // QTableWidgetItem shows its text as plain text.
            auto *item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column].isEmpty() ? QString() : Qt::convertFromPlainText(cells[column], Qt::WhiteSpaceNormal));
            setItem(row, column, item);
        }
    }
    resizeColumnsToContents();
}

QString StatisticsTable::tabText() const
{
    return analysis::statisticsTabText(m_files, analysis::userLocale());
}

} // namespace lmrk::window
