#pragma once

#include "AuditTrailDialog.h"
#include "HistoryWindow.h"
#include "archive/ArchiveQueries.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lmrk::store {
class LogStore;
}

namespace lmrk::window {

class Dialogs;

// Data, Archive...: the downloads in the archive the user's settings name (which the
// browser names), newest first, with the ID lmrk-cli takes, where each was made (host and
// user), filtered by instrument and by the local days they started; above them the
// downloads that wait for the archive, with the ID "pending"; the files of the download
// selected. "Open" hands a download to the main window; "Export..." writes it as CSV, as
// its report, or as the PDF report that lmrk-cli archive report writes; "Delete" marks a
// stored one deleted with the reason it asks for (disabled, saying why, for a role that
// may only read). "Show deleted" lists the
// downloads marked deleted instead, with when, by whom and why, and "Restore..." brings
// the chosen one back with a reason. "History..." shows the instrument of the chosen
// download, else of the chosen instrument (HistoryWindow); disabled, its tooltip says
// why. "Sign..." signs a stored one (SignDialog) as archive::sign() does for lmrk-cli.
// "Audit trail..." shows the events of the chosen download, else of the chosen
// instrument. Below the files: where the chosen download was made and who stored it.
// Settings... changes where the archive is (ArchiveSettingsDialog), and once they are
// saved the lists are read from the archive they name. Refresh (or F5) reads the archive
// again; while the browser is shown it also looks every few seconds, cheaply, whether
// another program stored or deleted a download, and reads the list again only then. When
// a team archive cannot be reached, the downloads of this PC's own archive are listed in
// its place, each marked whether it has reached the team archive; they open and export
// as the others do, and the message line says what waits for the team archive (Delete,
// Restore..., History...), which is disabled meanwhile.
//
// Every query runs on the program's archive worker, so the browser and the main window
// never wait for the archive: the message line says "Reading the
// archive..." meanwhile, and an answer for a filter or a selection that has changed since
// is dropped. What the archive cannot do is said in the same line, which keeps its
// height whatever it says (the whole text in its tooltip).
class ArchiveBrowser : public QWidget
{
    Q_OBJECT

public:
    explicit ArchiveBrowser(Dialogs &dialogs, QWidget *parent = nullptr);
    ~ArchiveBrowser() override;

    // Reads the downloads again with the filters as they are.
    void refresh();

    // The id of the stored download selected; 0 when none, or a pending one, is.
    qint64 selectedId() const;

    // True while a query that the browser waits for runs.
    bool isReading() const { return m_reading > 0; }

    // While a transfer runs, Open and Delete are disabled: the main window cannot take
    // other data meanwhile.
    void setBusy(bool busy);

    // How often the browser looks for what other programs stored, while it is shown.
    static constexpr std::chrono::milliseconds kLookInterval{3000};
    void setLookInterval(std::chrono::milliseconds interval) { m_look.setInterval(interval); }

    QComboBox *serialFilter = nullptr;
    QCheckBox *fromEnabled = nullptr;
    QDateEdit *fromDate = nullptr;
    QCheckBox *untilEnabled = nullptr;
    QDateEdit *untilDate = nullptr;
    QTreeWidget *downloadList = nullptr;
    QTreeWidget *fileList = nullptr;
    QPushButton *refreshButton = nullptr; // F5 too
    QPushButton *openButton = nullptr;
    QPushButton *exportButton = nullptr;
    QPushButton *deleteButton = nullptr;  // asks for a reason
    QPushButton *restoreButton = nullptr; // a download Show deleted lists, with a reason
    QCheckBox *showDeleted = nullptr;     // the downloads marked deleted in place of the others
    QPushButton *signButton = nullptr;
    QPushButton *settingsButton = nullptr; // where the archive is
    QLabel *madeBy = nullptr; // where the chosen download was made, one field a line
    QPushButton *historyButton = nullptr; // the instrument chosen's history, within From and Until
    QPushButton *auditButton = nullptr;   // the audit trail of the chosen download, else of the chosen instrument
    QLabel *archiveInUse = nullptr; // the file, or the server and database, shown
    QLabel *problem = nullptr;      // the message line

signals:
    // Open: the download read, for the main window to show. `title` names it.
    // `id` is the download's in the archive `source` names; 0 for one that waits in its journal.
    void downloadRead(const lmrk::store::LogStore &store, const QString &serial, const QString &title, qint64 id,
                      lmrk::archive::Source source);
    // The list has been filled from an answer of the archive (or its failure shown).
    void listed();
    // History... has read the history and shows it in `window`.
    void historyShown(lmrk::window::HistoryWindow *window);
    // Audit trail... has read the events and shows them in `dialog`.
    void auditTrailShown(lmrk::window::AuditTrailDialog *dialog);
    // Sign... asks for the signature in `dialog`.
    void signDialogShown(QDialog *dialog);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Answers of one kind of query: only the one asked last is taken. Queries of a named
    // kind that wait for the worker are dropped by a newer one; writes have no name, so
    // each runs.
    struct Runs
    {
        QString kind;
        quint64 latest = 0;
        bool running = false;
        int announced = 0; // questions asked with "Reading" whose answer has not come
    };
    enum class Announce { Reading, Quietly };

    template <typename T>
    void ask(Runs &runs, Announce announce, std::function<T(const archive::ArchiveSettings &)> question,
             std::function<void(const T &)> answered, std::function<void(const QString &)> failed = {});

    void readList(Announce announce);
    void lookForChanges();
    void showFiles();
    void openSelected();
    void exportSelected();
    void deleteSelected();
    void restoreSelected();
    void signSelected();
    void openSettings();
    void showHistory();
    void showAuditTrail();

    // Which download a row shows: a stored one by id (in the archive it was read from),
    // a pending one by its journal.
    struct Row
    {
        qint64 id = 0;
        QString journal;
        QString title;
        archive::Source source = archive::Source::Settings;
        bool deleted = false;
    };
    void changeMark(const Row &row, const QString &question, bool (archive::Archive::*change)(qint64, const QString &));
    // The instrument History... shows: the chosen download's, else the one chosen in the
    // filter; empty when neither is chosen.
    QString historySerial() const;
    std::optional<Row> selectedRow() const;
    // Writes the PDF report of `row` to `path`, as File, Export PDF... and lmrk-cli archive
    // report write it: read on the archive's worker, drawn here.
    void exportReport(const Row &row, const QString &path);
    void say(const QString &message);
    void enableButtons();

    Dialogs &m_dialogs;
    bool m_busy = false;
    int m_reading = 0;
    QString m_stamp; // what the archive and the journals looked like when the list was read
    QString m_deleteRefused; // why this PC's role may not delete; empty when it may
    bool m_teamOutOfReach = false; // the list is this PC's own archive's, in place of the team archive
    QTimer m_look;
    Runs m_listRuns{QStringLiteral("browser list")};
    Runs m_lookRuns{QStringLiteral("browser look")};
    Runs m_fileRuns{QStringLiteral("browser files")};
    Runs m_readRuns{QStringLiteral("browser open")};
    Runs m_historyRuns{QStringLiteral("browser history")};
    Runs m_auditRuns{QStringLiteral("browser audit trail")};
    Runs m_writeRuns;
};

} // namespace lmrk::window
