#pragma once

#include "analysis/LogStatistics.h"

#include <QTableWidget>

namespace lmrk::window {

// The statistics of files as a table: one row per file, the columns of
// analysis::statisticsColumns(), numbers in the user's locale, every cell plain text
// with its whole text as its tooltip. Read only; any window that shows statistics
// embeds it.
class StatisticsTable : public QTableWidget
{
    Q_OBJECT

public:
    explicit StatisticsTable(QWidget *parent = nullptr);

    void setStatistics(const QList<analysis::FileStatistics> &files);
    const QList<analysis::FileStatistics> &statistics() const { return m_files; }

    // The table as tab-separated text, as Copy puts it on the clipboard: the column names,
    // then a line per file, CR LF line ends, numbers in the user's locale.
    QString tabText() const;

private:
    QList<analysis::FileStatistics> m_files;
};

} // namespace lmrk::window
