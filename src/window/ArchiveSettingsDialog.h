#pragma once

#include "archive/ArchiveSettings.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace lmrk::window {

class Dialogs;

// The archive browser's Settings...: where downloads are kept, this PC only (an SQLite
// file) or a team's PostgreSQL server, loaded from the user's settings. "Test" tries the
// settings as the fields stand, before they are saved, on the program's archive worker,
// so the dialog stays live; a newer Test makes the answer of an older one pointless, and
// only the newest answer is shown, in full. OK writes them to the user's settings;
// Cancel writes nothing. No password is asked for or written: the dialog names the
// PostgreSQL password file instead.
class ArchiveSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ArchiveSettingsDialog(Dialogs &dialogs, QWidget *parent);

    // The settings as the fields give them now.
    archive::ArchiveSettings settings() const;

    // True from a Test until its answer is shown.
    bool isTesting() const { return m_testing; }

    QComboBox *driver = nullptr; // this PC only (QSQLITE) or a team archive (QPSQL)
    QLineEdit *path = nullptr;   // empty: the default file, shown as the placeholder
    QPushButton *browseButton = nullptr;
    QLineEdit *host = nullptr;
    QSpinBox *port = nullptr; // 0: libpq's default
    QLineEdit *database = nullptr;
    QLineEdit *user = nullptr;
    QLabel *passwordNote = nullptr;
    QPushButton *testButton = nullptr;
    QPlainTextEdit *answer = nullptr; // what Test found, selectable
    QDialogButtonBox *buttons = nullptr;

signals:
    // The answer of the newest Test is shown.
    void tested();

public slots:
    void accept() override;

private:
    void test();
    void browse();
    void enableFields();

    Dialogs &m_dialogs;
    archive::ArchiveSettings m_loaded; // what the fields do not show (Enabled, the lock wait) stays as loaded
    quint64 m_latestTest = 0;
    bool m_testing = false;
};

} // namespace lmrk::window
