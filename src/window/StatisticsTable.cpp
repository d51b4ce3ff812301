/*
 * Fills a read-only QTableWidget with one row for each statistics column and one column for each
 * file. It keeps the files it was given, so tabText() builds the copied text from the same data
 * rather than from the cells. setStatistics() replaces every column on each call, cell() looks a
 * value up by column name, and sizeHint() adds up every row and column so that the whole table
 * fits.
 */
#include "StatisticsTable.h"

#include "analysis/StatisticsText.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTextDocument>

namespace lmrk::window {

StatisticsTable::StatisticsTable(QWidget *parent) : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Clicking selects a whole column, because a column holds one file.
    setSelectionBehavior(QAbstractItemView::SelectColumns);
    setWordWrap(false);
    const QStringList names = analysis::statisticsColumns();
    setRowCount(int(names.size()));
    setVerticalHeaderLabels(names);
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void StatisticsTable::setStatistics(const QList<analysis::FileStatistics> &files)
{
    m_files = files;
    const QLocale locale = analysis::userLocale();
    setColumnCount(int(files.size()));
    for (int file = 0; file < files.size(); ++file) {
        setHorizontalHeaderItem(file, new QTableWidgetItem(QStringLiteral("File %1").arg(files[file].slot)));
        const QStringList cells = analysis::statisticsCells(files[file], locale);
        for (int row = 0; row < cells.size(); ++row) {
            // QTableWidgetItem shows its text as plain text.
            auto *item = new QTableWidgetItem(cells[row]);
            // An empty cell gets no tooltip. Any other cell gets its text escaped by
            // convertFromPlainText, so markup characters in instrument text show literally.
            item->setToolTip(cells[row].isEmpty() ? QString() : Qt::convertFromPlainText(cells[row], Qt::WhiteSpaceNormal));
            setItem(row, file, item);
        }
    }
    resizeColumnsToContents();
    updateGeometry();
}

QString StatisticsTable::cell(qsizetype file, const QString &column) const
{
    // indexOf gives -1 for a name that is not a column, and item() finds no item at an invalid row
    // or column, so the result is then empty.
    const QTableWidgetItem *shown = item(int(analysis::statisticsColumns().indexOf(column)), int(file));
    return shown != nullptr ? shown->text() : QString();
}

QString StatisticsTable::tabText() const
{
    return analysis::statisticsTabText(m_files, analysis::userLocale());
}

QSize StatisticsTable::sizeHint() const
{
    // The frame is counted on both sides. Example: a row header 120 wide, a frame of 1 and two
    // columns of 80 and 90 give a width of 120 + 2 + 170 = 292.
    const int frame = 2 * frameWidth();
    int width = verticalHeader()->sizeHint().width() + frame;
    for (int column = 0; column < columnCount(); ++column)
        width += columnWidth(column);
    int height = horizontalHeader()->sizeHint().height() + frame;
    for (int row = 0; row < rowCount(); ++row)
        height += verticalHeader()->sectionSize(row);
    return {width, height};
}

} // namespace lmrk::window
