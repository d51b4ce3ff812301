#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace lmrk::archive {
class Archive;
}

namespace lmrk::window {

class Dialogs;

// Data, Archive...: the downloads in the archive the user's settings name (which the
// browser names), newest first, with the ID lmrk-cli takes, filtered by instrument and by the local days they started; the files of the
// download selected. "Open" asks the main window to load it; "Delete" removes it after
// a question; Refresh (or F5) reads the archive again, for what other programs stored.
// What the archive cannot do is said in the browser's own message line.
// The archive is opened when first needed and again after a failure or once the
// browser was hidden, so a server back up or changed settings are found.
class ArchiveBrowser : public QWidget
{
    Q_OBJECT

public:
    explicit ArchiveBrowser(Dialogs &dialogs, QWidget *parent = nullptr);
    ~ArchiveBrowser() override;

    // Reads the downloads again with the filters as they are.
    void refresh();

    // The id of the download selected; 0 when none is.
    qint64 selectedId() const;

    // While a transfer runs, Open and Delete are disabled: the main window cannot take
    // other data meanwhile.
    void setBusy(bool busy);

    QComboBox *serialFilter = nullptr;
    QCheckBox *fromEnabled = nullptr;
    QDateEdit *fromDate = nullptr;
    QCheckBox *untilEnabled = nullptr;
    QDateEdit *untilDate = nullptr;
    QTreeWidget *downloadList = nullptr;
    QTreeWidget *fileList = nullptr;
    QPushButton *refreshButton = nullptr; // F5 too
    QPushButton *openButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QLabel *archiveInUse = nullptr; // the file, or the server and database, shown
    QLabel *problem = nullptr;

signals:
    void openRequested(qint64 id);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    // Runs `step` on the archive; a failure is shown and the connection let go.
    bool withArchive(const std::function<void(archive::Archive &)> &step);
    void fillSerials(const archive::Archive &archive);
    void fillDownloads();
    void showFiles();
    void openSelected();
    void deleteSelected();

    void enableButtons();

    Dialogs &m_dialogs;
    std::unique_ptr<archive::Archive> m_archive;
    bool m_busy = false;
};

} // namespace lmrk::window
