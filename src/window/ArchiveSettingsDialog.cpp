/*
 * Edits the archive settings through plain widgets and turns their state back into an
 * ArchiveSettings in settings(), starting from the loaded copy so that fields the dialog does not
 * show pass through unchanged. Test, Browse and OK all read the fields through settings(), so they
 * agree on what the fields mean. Test queues a trial on the application's archive worker and tags
 * it with an increasing ticket. Only the trial whose ticket is still the newest may write the
 * answer, clear isTesting() and emit tested(). OK saves and syncs the user settings; Cancel only
 * rejects.
 */
#include "ArchiveSettingsDialog.h"

#include "WindowServices.h"
#include "archive/ArchiveTrial.h"
#include "archive/Worker.h"
#include "settings/Settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lmrk::window {

using archive::ArchiveSettings;

namespace {

// These are Qt SQL driver names, kept as the combo box items' data; settings() copies the current
// one into the driver field.
const QString kSqlite = QStringLiteral("QSQLITE");
const QString kPostgres = QStringLiteral("QPSQL");

QLineEdit *lineEdit(const QString &text, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

ArchiveSettingsDialog::ArchiveSettingsDialog(Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_dialogs(dialogs), m_loaded(ArchiveSettings::fromUserSettings())
{
    setWindowTitle(QStringLiteral("LMRK Archive Settings"));
    driver = new QComboBox(this);
    driver->addItem(QStringLiteral("This PC only"), kSqlite);
    driver->addItem(QStringLiteral("Team archive (PostgreSQL)"), kPostgres);
    // Index 0 is the SQLite item and 1 the PostgreSQL item, in the order they were added; any
    // driver isPostgres() rejects shows as this PC only.
    driver->setCurrentIndex(m_loaded.isPostgres() ? 1 : 0);
    path = lineEdit(QDir::toNativeSeparators(m_loaded.path), QDir::toNativeSeparators(archive::defaultPath()), this);
    browseButton = new QPushButton(QStringLiteral("Browse..."), this);
    browseButton->setAccessibleDescription(QStringLiteral("Chooses the SQLite file of the archive"));
    host = lineEdit(m_loaded.host, QStringLiteral("name, address or socket folder; empty: the local socket"), this);
    port = new QSpinBox(this);
    port->setRange(0, 65535);
    port->setSpecialValueText(QStringLiteral("Default (5432)"));
    // A stored port below 1, such as -1 for the default, shows as 0, the spin box's special value
    // "Default (5432)". settings() maps 0 back to -1, so -1 survives a round trip unchanged.
    port->setValue(qMax(0, m_loaded.port));
    database = lineEdit(m_loaded.database, QStringLiteral("empty: the same as the user"), this);
    user = lineEdit(m_loaded.user, QStringLiteral("empty: the operating-system user"), this);
    passwordNote = new QLabel(QStringLiteral("No password is kept in LMRK's settings. For a server that asks for one, put it in the "
                                             "PostgreSQL password file %1 (a line host:port:database:user:password, readable by "
                                             "you alone).")
                                  .arg(QDir::toNativeSeparators(archive::passwordFile())),
                              this);
    // Plain text, so a path in the password file name is never read as markup; the label can be
    // selected so the path can be copied.
    passwordNote->setTextFormat(Qt::PlainText);
    passwordNote->setWordWrap(true);
    passwordNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testButton = new QPushButton(QStringLiteral("Test"), this);
    testButton->setAccessibleDescription(QStringLiteral("Tries these settings before they are saved and shows the answer"));
    answer = new QPlainTextEdit(this);
    answer->setReadOnly(true);
    answer->setAccessibleName(QStringLiteral("Test answer"));
    answer->setPlaceholderText(QStringLiteral("Test tries these settings without saving them."));
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(path, 1);
    pathRow->addWidget(browseButton);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Archive"), driver);
    form->addRow(QStringLiteral("SQLite file"), pathRow);
    form->addRow(QStringLiteral("Host"), host);
    form->addRow(QStringLiteral("Port"), port);
    form->addRow(QStringLiteral("Database"), database);
    form->addRow(QStringLiteral("User"), user);
    form->addRow(passwordNote);
    // The label of the path row names the line edit, not the row.
    if (auto *label = qobject_cast<QLabel *>(form->labelForField(pathRow)))
        label->setBuddy(path);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(testButton);
    testRow->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(testRow);
    layout->addWidget(answer, 1);
    layout->addWidget(buttons);
    resize(560, 440);

    // The fields follow the archive kind at once; enableFields also runs once at the end of the
    // constructor so the first state matches the loaded driver.
    connect(driver, &QComboBox::currentIndexChanged, this, &ArchiveSettingsDialog::enableFields);
    connect(browseButton, &QPushButton::clicked, this, &ArchiveSettingsDialog::browse);
    connect(testButton, &QPushButton::clicked, this, &ArchiveSettingsDialog::test);
    connect(buttons, &QDialogButtonBox::accepted, this, &ArchiveSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ArchiveSettingsDialog::reject);
    enableFields();
}

ArchiveSettings ArchiveSettingsDialog::settings() const
{
    // Starting from m_loaded keeps every field the dialog does not edit as it was loaded.
    ArchiveSettings out = m_loaded;
    out.driver = driver->currentData().toString();
    const QString file = path->text().trimmed();
    // An empty field stays empty, which stands for the default file shown as the placeholder.
    // Otherwise the text, with native separators turned back to '/', goes through
    // UserSettings::resolvedPath.
    out.path = file.isEmpty() ? QString() : settings::UserSettings().resolvedPath(QDir::fromNativeSeparators(file));
    out.host = host->text().trimmed();
    // The special value 0 becomes -1; any other value from 1 to 65535 is kept as the port.
    out.port = port->value() == 0 ? -1 : port->value();
    out.database = database->text().trimmed();
    out.user = user->text().trimmed();
    return out;
}

void ArchiveSettingsDialog::enableFields()
{
    // Only the PostgreSQL item enables the server fields; any other data counts as the SQLite
    // file, so exactly one group of fields is live.
    const bool postgres = driver->currentData().toString() == kPostgres;
    for (QWidget *w : std::initializer_list<QWidget *>{path, browseButton})
        w->setEnabled(!postgres);
    for (QWidget *w : std::initializer_list<QWidget *>{host, port, database, user, passwordNote})
        w->setEnabled(postgres);
}

void ArchiveSettingsDialog::browse()
{
    // The chooser starts from sqlitePath() of the fields as they stand; an empty answer, as from a
    // cancelled chooser, leaves the field as it was.
    const QString chosen = m_dialogs.saveFileName(this, {QStringLiteral("LMRK archive (*.sqlite)"), QStringLiteral("All files (*)")},
                                                  Dialogs::Replace::Silently, nullptr, settings().sqlitePath());
    if (!chosen.isEmpty())
        path->setText(QDir::toNativeSeparators(chosen));
}

// The trial runs after the archive work queued before it; one that has not started when
// a newer Test comes is dropped, and the answer of one that has is not shown.
void ArchiveSettingsDialog::test()
{
    const ArchiveSettings tried = settings();
    // Example: two Tests in a row take tickets 1 and 2. When trial 1 finishes, m_latestTest is 2,
    // so its answer is dropped and isTesting() stays true until trial 2 reports.
    const quint64 ticket = ++m_latestTest;
    m_testing = true;
    answer->setPlainText(QStringLiteral("Testing %1...").arg(tried.where()));
    auto *watcher = new QFutureWatcher<archive::Trial>(this);
    connect(watcher, &QFutureWatcher<archive::Trial>::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        if (ticket != m_latestTest || watcher->isCanceled())
            return;
        m_testing = false;
        const archive::Trial trial = watcher->result();
        answer->setPlainText((trial.usable ? QStringLiteral("These settings work.\n") : QStringLiteral("These settings do not work.\n"))
                             + trial.answer);
        emit tested();
    });
    // The stop check is ignored: a trial that has started runs to its end even when a newer Test
    // has come, and only its answer is discarded.
    watcher->setFuture(archive::Worker::ofApplication().run<archive::Trial>(
        [tried](const archive::sql::StopCheck &) { return archive::tryArchive(tried); }, QStringLiteral("archive settings test")));
}

// The fields are saved and synced before QDialog::accept() closes the dialog; Cancel goes through
// reject() and writes nothing.
void ArchiveSettingsDialog::accept()
{
    settings::UserSettings stored;
    settings().save(stored);
    stored.sync();
    QDialog::accept();
}

} // namespace lmrk::window
