#pragma once

#include "analysis/Limits.h"
#include "archive/TeamLimits.h"
#include "store/LogStore.h"

#include <QWidget>
#include <optional>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lmrk::window {

class Clipboard;
class Dialogs;
class StatisticsTable;

// Data, Log Statistics: a window of its own with the statistics of the log shown in the
// entry view (slot `shown` of `store`; nullopt when it shows none), beside it a table of
// all files (a column for each), which opens whole, Copy (the table as
// tab-separated text on the clipboard, numbers in the user's locale), and the limits in
// force (`limits`, as read from the archive) of the instrument `serial` and the default
// for all, with who set them and when. Save Limits asks for a reason and sets what changed
// in the archive on its worker (the window never waits), then counts against the limits
// the archive holds then; where limits cannot be set (a read-only role, the team archive
// out of reach) the fields say why and cannot be edited. It keeps its own copy of the
// data: a later download does not change what it shows. "Close", Esc and Ctrl+W close it.
class StatisticsWindow : public QWidget
{
    Q_OBJECT

public:
    StatisticsWindow(const store::LogStore &store, std::optional<qsizetype> shown, const QString &serial,
                     const archive::LimitsRead &limits, Dialogs &dialogs, Clipboard &clipboard, QWidget *parent = nullptr);

    StatisticsTable *table() const { return m_table; }
    // The value shown beside the name `column` (of analysis::statisticsColumns()) for the log of the entry view.
    QString shownValue(const QString &column) const;
    QCheckBox *ownLimitsBox() const { return m_own; }
    QLineEdit *lowerEdit() const { return m_lower; }
    QLineEdit *upperEdit() const { return m_upper; }
    QLineEdit *defaultLowerEdit() const { return m_defaultLower; }
    QLineEdit *defaultUpperEdit() const { return m_defaultUpper; }
    QPushButton *saveLimitsButton() const { return m_saveLimits; }
    // Who set the limits shown and when, or why they cannot be set from here.
    QLabel *limitsSource() const { return m_source; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *closeButton() const { return m_close; }

signals:
    // Save Limits has been answered by the archive (set, or refused with a message).
    void limitsSaved();

private:
    void showStatistics();
    void fillLimits();
    void saveLimits();
    void setInArchive(const QList<archive::LimitsChange> &changes, const QString &reason);
    void copy();
    // The limits of two fields; nullopt after telling the user what is wrong.
    std::optional<analysis::Limits> limitsOf(QLineEdit *lower, QLineEdit *upper, const QString &whose);

    store::LogStore m_store;
    std::optional<qsizetype> m_shown;
    QString m_serial;
    archive::LimitsRead m_limits;
    Dialogs &m_dialogs;
    Clipboard &m_clipboard;
    QFormLayout *m_shownForm = nullptr;
    QList<QLabel *> m_shownValues;
    StatisticsTable *m_table = nullptr;
    QCheckBox *m_own = nullptr;
    QLineEdit *m_lower = nullptr;
    QLineEdit *m_upper = nullptr;
    QLineEdit *m_defaultLower = nullptr;
    QLineEdit *m_defaultUpper = nullptr;
    QPushButton *m_saveLimits = nullptr;
    QLabel *m_source = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace lmrk::window
