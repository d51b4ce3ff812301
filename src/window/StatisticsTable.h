#pragma once

#include "analysis/LogStatistics.h"

#include <QTableWidget>

namespace lmrk::window {

// The statistics of files as a table, laid out as the report lays it out: a row for each
// of analysis::statisticsColumns() (named in the row header), a column for each file
// ("File 1", ...), numbers in the user's locale, every cell plain text with its whole
// text as its tooltip. Read only; any window that shows statistics embeds it. Its size
// hint is the whole table, so that a window opened at its size hint shows every cell.
class StatisticsTable : public QTableWidget
{
    Q_OBJECT

public:
    explicit StatisticsTable(QWidget *parent = nullptr);

    void setStatistics(const QList<analysis::FileStatistics> &files);
    const QList<analysis::FileStatistics> &statistics() const { return m_files; }

    // The text shown for file `file` (0 for the first) under `column` (of
    // analysis::statisticsColumns()); empty when there is no such cell.
    QString cell(qsizetype file, const QString &column) const;

    // The table as tab-separated text, as Copy puts it on the clipboard: the column names,
    // then a line per file, CR LF line ends, numbers in the user's locale.
    QString tabText() const;

    QSize sizeHint() const override;

private:
    QList<analysis::FileStatistics> m_files;
};

} // namespace lmrk::window
