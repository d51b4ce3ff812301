/*
 * A window that lists archived downloads and downloads still waiting, with filters; it shows the
 * chosen one's files and where it was made, and opens, exports, deletes, restores, signs or audits
 * it. Every archive query goes through ask(), which reads the settings again, runs the question on
 * the application's archive worker and answers on the GUI thread. Each kind of query has its own
 * Runs record, whose ticket drops answers that a newer question of that kind has overtaken. Each
 * row carries its id, journal, source and state in item data roles, and selectedRow() rebuilds a
 * Row from them. While the window is shown a timer asks for a cheap stamp and reads the list again
 * only when the stamp changes.
 */
#include "ArchiveBrowser.h"

#include "ArchiveSettingsDialog.h"
#include "FileNames.h"
#include "HistoryWindow.h"
#include "archive/ArchiveReports.h"
#include "MessageLabel.h"
#include "SignDialog.h"
#include "WindowServices.h"
#include "archive/Archive.h"
#include "archive/ArchiveQueries.h"
#include "archive/DownloadRows.h"
#include "archive/Worker.h"
#include "archive/PendingDownloads.h"
#include "exchanges/Provenance.h"
#include "drawing/PdfReport.h"
#include "drawing/ReportAnalysis.h"
#include "reports/DownloadExport.h"
#include "text/Failure.h"

#include <QCheckBox>
#include <QFutureWatcher>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>

namespace lmrk::window {

using archive::Archive;
using archive::ArchiveSettings;
using archive::DownloadSummary;
using archive::ListColumn;
using exchanges::DownloadRecord;

namespace {

// These roles are set on column 0 of each download row; selectedRow(), showFiles() and
// exportSelected() read the row back from them.
constexpr int kIdRole = Qt::UserRole;          // the archive's id; 0 for a pending download
constexpr int kJournalRole = Qt::UserRole + 1; // the journal of a pending download
constexpr int kTitleRole = Qt::UserRole + 2;   // downloadTitle()
constexpr int kStartedRole = Qt::UserRole + 3; // the start, UTC
constexpr int kDebugRole = Qt::UserRole + 4;   // a debug listing, whose report is the debug report
constexpr int kLocalRole = Qt::UserRole + 5;   // read from this PC's own archive in place of the team archive
constexpr int kMadeRole = Qt::UserRole + 6;    // where it was made and who stored it, one field a line
constexpr int kDeletedRole = Qt::UserRole + 7; // marked deleted

const QString kReading = QStringLiteral("Reading the archive...");

// Locale digits without group separators: 12345 shows as "12345", whatever the locale's grouping.
QString number(qint64 value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

// A flat table with single selection; the columns fit their contents and the last one takes the
// rest of the width.
QTreeWidget *table(const QStringList &headers, QWidget *parent)
{
    auto *t = new QTreeWidget(parent);
    t->setHeaderLabels(headers);
    t->setRootIsDecorated(false);
    t->setUniformRowHeights(true);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->header()->setStretchLastSection(true);
    return t;
}

QDateEdit *dateEdit(QWidget *parent)
{
    auto *edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Disabled until its From or Until box is checked; the toggled handler in the constructor
    // switches it.
    edit->setEnabled(false);
    // The style's size hint leaves no room for the popup button beside the whole date.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("8888-88-88")) + 3 * edit->fontMetrics().height());
    return edit;
}

QTreeWidgetItem *downloadRow(const archive::ListedDownload &listed)
{
    const DownloadSummary &d = listed.download;
    auto *row = new QTreeWidgetItem(listed.cells);
    // A row with a journal is pending and gets id 0 whatever the summary holds; everything that
    // reads the row takes id 0 as not yet stored.
    row->setData(0, kIdRole, listed.journal.isEmpty() ? d.id : 0);
    row->setData(0, kJournalRole, listed.journal);
    row->setData(0, kTitleRole, archive::downloadTitle(d));
    row->setData(0, kStartedRole, d.record.startedUtc);
    row->setData(0, kDebugRole, d.record.kind == DownloadRecord::Kind::Debug);
    // A teamId marks a row read from this PC's own archive; a teamId of 0 means it has not reached
    // the team archive yet.
    row->setData(0, kLocalRole, listed.teamId.has_value());
    row->setData(0, kDeletedRole, d.deletedUtc.isValid());
    if (listed.teamId)
        row->setToolTip(0, *listed.teamId != 0 ? QStringLiteral("This PC's copy of download %1 of the team archive").arg(number(*listed.teamId))
                                               : QStringLiteral("Only on this PC: forwarded to the team archive once it can be reached"));
    QStringList made;
    // Each provenance field becomes one "name: value" line; showFiles() puts them in madeBy when
    // the row is chosen.
    for (const auto &[name, value] : archive::provenanceFields(d))
        made << name + QStringLiteral(": ") + value;
    row->setData(0, kMadeRole, made.join(QLatin1Char('\n')));
    // For a pending row this tooltip replaces the one for this PC's copy set just above.
    if (!listed.journal.isEmpty())
        row->setToolTip(0, (d.beingDownloaded ? QStringLiteral("Being downloaded now; stored in the archive when it ends: ")
                                              : QStringLiteral("Waits to be stored in the archive: "))
                               + QDir::toNativeSeparators(listed.journal));
    // Names and reasons from other PCs can be longer than their column.
    for (ListColumn column : {ListColumn::Host, ListColumn::User, ListColumn::DeletedBy, ListColumn::Reason})
        row->setToolTip(int(column), listed.cell(column));
    // Numeric columns are right-aligned so their digits line up.
    for (ListColumn column : {ListColumn::Id, ListColumn::Files, ListColumn::NewFiles, ListColumn::Entries})
        row->setTextAlignment(int(column), Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

} // namespace

ArchiveBrowser::ArchiveBrowser(Dialogs &dialogs, QWidget *parent) : QWidget(parent, Qt::Window), m_dialogs(dialogs)
{
    setWindowTitle(QStringLiteral("LMRK Archive"));
    serialFilter = new QComboBox(this);
    fromEnabled = new QCheckBox(QStringLiteral("From"), this);
    fromDate = dateEdit(this);
    untilEnabled = new QCheckBox(QStringLiteral("Until"), this);
    untilDate = dateEdit(this);
    showDeleted = new QCheckBox(QStringLiteral("Show deleted"), this);
    showDeleted->setAccessibleDescription(QStringLiteral("Lists the downloads marked deleted instead, with who deleted them, when "
                                                         "and why"));
    QStringList headings;
    // One heading per ListColumn value in order, so int(column) is both the header index and the
    // cell index that downloadRow() uses.
    for (int column = 0; column < archive::kListColumns; ++column)
        headings << archive::listHeading(ListColumn(column));
    downloadList = table(headings, this);
    fileList = table({QStringLiteral("File"), QStringLiteral("Date"), QStringLiteral("Entries"), QStringLiteral("New")}, this);
    refreshButton = new QPushButton(QStringLiteral("Refresh"), this);
    refreshButton->setToolTip(QStringLiteral("Read the archive again (F5)"));
    refreshButton->setAccessibleDescription(QStringLiteral("Reads the archive again, with what other programs stored"));
    archiveInUse = new QLabel(this);
    archiveInUse->setTextFormat(Qt::PlainText);
    archiveInUse->setTextInteractionFlags(Qt::TextSelectableByMouse);
    archiveInUse->setAccessibleName(QStringLiteral("Archive in use"));
    settingsButton = new QPushButton(QStringLiteral("Settings..."), this);
    settingsButton->setAccessibleDescription(QStringLiteral("Chooses where the archive is and tries it"));
    openButton = new QPushButton(QStringLiteral("Open"), this);
    exportButton = new QPushButton(QStringLiteral("Export..."), this);
    exportButton->setAccessibleDescription(QStringLiteral("Writes the chosen download to a CSV file or as its report"));
    deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    restoreButton = new QPushButton(QStringLiteral("Restore..."), this);
    signButton = new QPushButton(QStringLiteral("Sign..."), this);
    signButton->setAccessibleDescription(QStringLiteral("Signs the chosen download with your archive password: reviewed, "
                                                        "approved or rejected"));
    madeBy = new QLabel(this);
    madeBy->setTextFormat(Qt::PlainText); // names and ids from other PCs are never markup
    madeBy->setTextInteractionFlags(Qt::TextSelectableByMouse);
    madeBy->setAccessibleName(QStringLiteral("Where the chosen download was made"));
    historyButton = new QPushButton(QStringLiteral("History..."), this);
    auditButton = new QPushButton(QStringLiteral("Audit trail..."), this);
    auditButton->setAccessibleDescription(QStringLiteral("Who stored, deleted or restored the chosen download, or the chosen "
                                                         "instrument's downloads, when and why"));
    problem = messageLabel(QStringLiteral("Archive messages"), this);
    serialFilter->setAccessibleName(QStringLiteral("Instrument"));
    fromDate->setAccessibleName(QStringLiteral("From date"));
    untilDate->setAccessibleName(QStringLiteral("Until date"));
    downloadList->setAccessibleName(QStringLiteral("Downloads"));
    downloadList->setAccessibleDescription(QStringLiteral("Newest first, those waiting for the archive at the top; a double-click opens one "
                                                          "in the main window"));
    fileList->setAccessibleName(QStringLiteral("Files of the chosen download"));

    auto *filters = new QHBoxLayout;
    auto *serialLabel = new QLabel(QStringLiteral("Instrument"), this);
    serialLabel->setBuddy(serialFilter); // a screen reader names the list by its label
    filters->addWidget(serialLabel);
    filters->addWidget(serialFilter, 1);
    for (QWidget *w : std::initializer_list<QWidget *>{fromEnabled, fromDate, untilEnabled, untilDate, showDeleted})
        filters->addWidget(w);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(openButton);
    buttons->addWidget(exportButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(restoreButton);
    buttons->addWidget(signButton);
    buttons->addWidget(historyButton);
    buttons->addWidget(auditButton);
    filters->addWidget(refreshButton);
    auto *inUse = new QHBoxLayout;
    inUse->addWidget(archiveInUse, 1);
    inUse->addWidget(settingsButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(inUse);
    layout->addLayout(filters);
    layout->addWidget(downloadList, 3);
    layout->addWidget(fileList, 2);
    layout->addWidget(madeBy);
    // The message line has a row and a height of its own: however long a message, the
    // lists keep their room, and the whole text is in its tooltip.
    problem->setFixedHeight(2 * problem->fontMetrics().lineSpacing() + 2 * problem->margin());
    problem->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(problem);
    layout->addLayout(buttons);
    resize(760, 520);
    // The keyboard goes as the eye does: the filters and Refresh, the lists, the buttons.
    const QList<QWidget *> tabOrder{settingsButton, serialFilter,  fromEnabled,   fromDate,     untilEnabled,  untilDate,
                                    showDeleted,    refreshButton, downloadList,  fileList,     openButton,    exportButton,
                                    deleteButton,   restoreButton, signButton,    historyButton, auditButton};
    // Each widget is chained to the one before it, so Tab runs through the list in the order
    // written.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Every filter change reads the list again with the reading message; readList() takes the
    // filter from the widgets each time.
    const auto readAgain = [this] { readList(Announce::Reading); };
    // activated fires only on a user's choice, so refilling the combo box in readList() does not
    // start another read.
    connect(serialFilter, &QComboBox::activated, this, readAgain);
    connect(showDeleted, &QCheckBox::toggled, this, readAgain);
    for (QCheckBox *box : {fromEnabled, untilEnabled})
        connect(box, &QCheckBox::toggled, this, [this, readAgain] {
            fromDate->setEnabled(fromEnabled->isChecked());
            untilDate->setEnabled(untilEnabled->isChecked());
            readAgain();
        });
    for (QDateEdit *edit : {fromDate, untilDate})
        connect(edit, &QDateEdit::dateChanged, this, readAgain);
    connect(downloadList, &QTreeWidget::itemSelectionChanged, this, &ArchiveBrowser::showFiles);
    connect(downloadList, &QTreeWidget::itemDoubleClicked, this, &ArchiveBrowser::openSelected);
    connect(refreshButton, &QPushButton::clicked, this, &ArchiveBrowser::refresh);
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, &ArchiveBrowser::refresh);
    connect(openButton, &QPushButton::clicked, this, &ArchiveBrowser::openSelected);
    connect(exportButton, &QPushButton::clicked, this, &ArchiveBrowser::exportSelected);
    connect(deleteButton, &QPushButton::clicked, this, &ArchiveBrowser::deleteSelected);
    connect(restoreButton, &QPushButton::clicked, this, &ArchiveBrowser::restoreSelected);
    connect(signButton, &QPushButton::clicked, this, &ArchiveBrowser::signSelected);
    connect(settingsButton, &QPushButton::clicked, this, &ArchiveBrowser::openSettings);
    connect(historyButton, &QPushButton::clicked, this, &ArchiveBrowser::showHistory);
    connect(auditButton, &QPushButton::clicked, this, &ArchiveBrowser::showAuditTrail);
    // readList() refills the instrument list, and the History and Audit buttons depend on the
    // instrument shown, so a changed index updates them.
    connect(serialFilter, &QComboBox::currentIndexChanged, this, &ArchiveBrowser::enableButtons);
    // The timer runs only while the window is shown: showEvent() starts it and hideEvent() stops
    // it.
    m_look.setInterval(kLookInterval);
    connect(&m_look, &QTimer::timeout, this, &ArchiveBrowser::lookForChanges);
    // Runs once with no selection, so the action buttons start disabled and the file list empty.
    showFiles();
}

ArchiveBrowser::~ArchiveBrowser() = default;

void ArchiveBrowser::showEvent(QShowEvent *event)
{
    m_look.start();
    QWidget::showEvent(event);
}

void ArchiveBrowser::hideEvent(QHideEvent *event)
{
    m_look.stop();
    QWidget::hideEvent(event);
}

// Settings are read for each query, so that changed settings or a server back up are
// found. Queries run on the program's archive worker; an answer that comes when the
// browser is gone is dropped with its watcher.
template <typename T>
void ArchiveBrowser::ask(Runs &runs, Announce announce, std::function<T(const ArchiveSettings &)> question,
                         std::function<void(const T &)> answered, std::function<void(const QString &)> failed)
{
    // Without a failure handler, the failure goes to the message line.
    if (!failed)
        failed = [this](const QString &message) { say(QStringLiteral("Archive: ") + message); };
    const ArchiveSettings settings = ArchiveSettings::fromUserSettings();
    // The label shows the archive this query uses, also when it is turned off.
    archiveInUse->setText(QStringLiteral("Archive: ") + settings.where());
    if (!settings.enabled) {
        failed(QStringLiteral("it is turned off (Enabled=false in the Archive settings)"));
        return;
    }
    // Each question takes a new ticket, and only the answer whose ticket is still runs.latest is
    // delivered. Two reads with tickets 5 and 6: when 5 ends, latest is 6, so its answer is
    // dropped.
    const quint64 ticket = ++runs.latest;
    // running stays true until the latest answer of this kind is delivered; lookForChanges() waits
    // on it.
    runs.running = true;
    // A quiet question that replaces an announced one of its kind carries the
    // announcement on: the browser is reading until that answer is shown.
    const bool announced = announce == Announce::Reading || runs.announced > 0;
    // m_reading counts announced questions of every kind, runs.announced those of this kind.
    if (announced) {
        ++m_reading;
        ++runs.announced;
        say(kReading);
    }
    struct Answer
    {
        T value{};
        QString failure;
    };
    auto *watcher = new QFutureWatcher<Answer>(this);
    connect(watcher, &QFutureWatcher<Answer>::finished, this,
            [this, watcher, &runs, ticket, announced, answered = std::move(answered), failed = std::move(failed)] {
                // deleteLater, because the watcher is still emitting finished.
                watcher->deleteLater();
                // The counts go down for every answer, dropped or not, so a question that was
                // overtaken never leaves the reading message behind. The message is cleared only
                // when the last announced question ends and the line still shows it, so a failure
                // said meanwhile stays.
                if (announced) {
                    --runs.announced;
                    if (--m_reading == 0 && problem->text() == kReading)
                        say({});
                }
                if (ticket != runs.latest || watcher->isCanceled())
                    return; // a newer question of this kind was asked meanwhile
                runs.running = false;
                const Answer &answer = watcher->result();
                if (answer.failure.isEmpty())
                    answered(answer.value);
                else
                    failed(answer.failure);
            });
    watcher->setFuture(archive::Worker::ofApplication().run<Answer>(
        [settings, question = std::move(question)](const archive::sql::StopCheck &) {
            Answer answer;
            try {
                answer.value = question(settings);
            } catch (const text::Failure &failure) {
                answer.failure = failure.message();
            } catch (const std::exception &failure) {
                answer.failure = QString::fromLocal8Bit(failure.what());
            }
            return answer;
        },
        runs.kind));
}

void ArchiveBrowser::say(const QString &message)
{
    problem->setText(message);
    // The tooltip holds the whole message, which the fixed-height label may cut off.
    problem->setToolTip(message);
}

std::optional<ArchiveBrowser::Row> ArchiveBrowser::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = downloadList->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    const QTreeWidgetItem *item = selected.first();
    // Source::Local for rows read from this PC's own archive, Source::Settings for the rest.
    return Row{item->data(0, kIdRole).toLongLong(), item->data(0, kJournalRole).toString(), item->data(0, kTitleRole).toString(),
               item->data(0, kLocalRole).toBool() ? archive::Source::Local : archive::Source::Settings,
               item->data(0, kDeletedRole).toBool()};
}

qint64 ArchiveBrowser::selectedId() const
{
    const std::optional<Row> row = selectedRow();
    // 0 also for a pending row.
    return row ? row->id : 0;
}

void ArchiveBrowser::refresh()
{
    say({});
    readList(Announce::Reading);
}

void ArchiveBrowser::readList(Announce announce)
{
    archive::DownloadFilter filter;
    // The "All instruments" entry has no data, so it sets no serial filter.
    if (serialFilter->currentData().isValid())
        filter.serial = serialFilter->currentData().toString();
    if (fromEnabled->isChecked())
        filter.from = fromDate->date().startOfDay();
    if (untilEnabled->isChecked())
        filter.until = untilDate->date().addDays(1).startOfDay();
    filter.deleted = showDeleted->isChecked();
    ask<archive::Listing>(
        m_listRuns, announce, [filter](const ArchiveSettings &settings) { return archive::readListing(settings, filter); },
        [this](const archive::Listing &listing) {
            // The instrument chosen stays chosen while it has downloads.
            const QVariant chosen = serialFilter->currentData();
            // clear() changes the index, which fires enableButtons(); the former choice was saved
            // in chosen first.
            serialFilter->clear();
            serialFilter->addItem(QStringLiteral("All instruments"));
            for (const QString &serial : listing.serials)
                serialFilter->addItem(serial, serial);
            // findData gives -1 when the chosen instrument is gone, and qMax then picks "All
            // instruments" at 0.
            serialFilter->setCurrentIndex(qMax(0, serialFilter->findData(chosen)));

            // The selection is read before downloadList->clear() deletes the items.
            const std::optional<Row> selected = selectedRow();
            QList<QTreeWidgetItem *> rows;
            // Newest first here, the waiting ones above the stored ones.
            const QList<archive::ListedDownload> downloads = archive::listedDownloads(listing, QLocale());
            const qsizetype waiting = listing.pending.size();
            // The first `waiting` entries of downloads are the pending ones, and each part is
            // taken back to front with the pending part first. With 2 waiting out of five, the
            // order is 1, 0, 4, 3, 2.
            for (qsizetype i = waiting; i-- > 0;)
                rows << downloadRow(downloads.at(i));
            for (qsizetype i = downloads.size(); i-- > waiting;)
                rows << downloadRow(downloads.at(i));
            const bool local = !listing.localArchive.isEmpty();
            QTreeWidgetItem *keep = nullptr;
            // A row stays selected only when id, journal and source all match, since pending rows
            // share id 0 and one id can occur in both archives.
            for (QTreeWidgetItem *row : rows)
                if (selected && row->data(0, kIdRole).toLongLong() == selected->id && row->data(0, kJournalRole).toString() == selected->journal
                    && row->data(0, kLocalRole).toBool() == (selected->source == archive::Source::Local))
                    keep = row;
            // The Team column shows only when this PC's own archive was read as well.
            downloadList->setColumnHidden(int(ListColumn::Team), !local);
            for (ListColumn column : {ListColumn::Deleted, ListColumn::DeletedBy, ListColumn::Reason})
                downloadList->setColumnHidden(int(column), !showDeleted->isChecked());
            // clear() deletes the old items; keep points into the new rows, not the deleted ones.
            downloadList->clear();
            downloadList->addTopLevelItems(rows);
            if (keep != nullptr)
                downloadList->setCurrentItem(keep);
            // m_stamp is the value that lookForChanges() compares with.
            m_stamp = listing.stamp;
            m_deleteRefused = listing.deleteRefused;
            // With the team archive out of reach, enableButtons() turns History off and
            // showAuditTrail() reads this PC's trail.
            m_teamOutOfReach = local && !listing.archiveFailure.isEmpty();
            enableButtons();
            if (const QString failure = listing.failure(); !failure.isEmpty())
                say(QStringLiteral("Archive: ") + failure
                    + (m_teamOutOfReach ? QStringLiteral(". Delete, Restore... and History... need the team archive") : QString()));
            // listed is emitted after a failure as well.
            emit listed();
        },
        [this](const QString &failure) {
            // After a failure the old rows go, so no action works on a list that may be out of
            // date.
            downloadList->clear();
            say(QStringLiteral("Archive: ") + failure);
            emit listed();
        });
}

// The cheap question asked every few seconds: the list is read again only when another
// program (or this one) stored or deleted a download, or a journal came or went.
void ArchiveBrowser::lookForChanges()
{
    // No poll starts while a poll or a list read is still unanswered.
    if (m_lookRuns.running || m_listRuns.running)
        return;
    ask<QString>(
        m_lookRuns, Announce::Quietly,
        [](const ArchiveSettings &settings) { return archive::currentStamp(settings); },
        [this](const QString &stamp) {
            // The read is quiet, but it carries the reading message on if an announced read of the
            // list is still running.
            if (stamp != m_stamp)
                readList(Announce::Quietly);
        });
}

void ArchiveBrowser::showFiles()
{
    fileList->clear();
    madeBy->clear();
    // Raising the ticket drops any file answer still coming for the row chosen before, even when
    // no row is chosen now and nothing new is asked.
    ++m_fileRuns.latest; // the files of a row no longer selected are not shown
    enableButtons();
    const std::optional<Row> row = selectedRow();
    if (!row)
        return;
    madeBy->setText(downloadList->selectedItems().first()->data(0, kMadeRole).toString());
    ask<QList<archive::ArchivedFile>>(
        m_fileRuns, Announce::Reading,
        [row = *row](const ArchiveSettings &settings) {
            // Id 0 is a pending row: its files come from its journal, not from the archive.
            if (row.id == 0)
                return archive::unstoredFiles(archive::readJournal(row.journal));
            return Archive(archive::sourceSettings(settings, row.source)).files(row.id);
        },
        [this](const QList<archive::ArchivedFile> &files) {
            for (const archive::ArchivedFile &file : files) {
                // Slot 0 holds the entries read before the first file header, so it gets a name in
                // place of a number.
                auto *row = new QTreeWidgetItem(QStringList{file.slot == 0 ? QStringLiteral("(before the first file)") : number(file.fileNr),
                                                            file.loggedOn.trimmed(), number(file.entries),
                                                            file.isNew ? QStringLiteral("new") : QString()});
                // Column 2 holds the entry count.
                row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
                fileList->addTopLevelItem(row);
            }
        });
}

void ArchiveBrowser::setBusy(bool busy)
{
    // While busy, Open, Delete, Restore and changeMark() are off; Export and Sign are not.
    m_busy = busy;
    enableButtons();
}

QString ArchiveBrowser::historySerial() const
{
    const QList<QTreeWidgetItem *> selected = downloadList->selectedItems();
    // A chosen row's instrument comes before the filter; with neither, the text is empty.
    if (!selected.isEmpty())
        return selected.first()->text(int(ListColumn::Instrument));
    return serialFilter->currentData().toString();
}

void ArchiveBrowser::enableButtons()
{
    const std::optional<Row> row = selectedRow();
    const bool deleted = row && row->deleted;
    // A download marked deleted is read again once it is restored.
    openButton->setEnabled(row && !deleted && !m_busy);
    exportButton->setEnabled(row && !deleted);
    // A pending download is not in the archive yet; its journal is kept until it is. This
    // PC's own copy is not the team's record: it is deleted there.
    const bool own = row && row->source == archive::Source::Local;
    // A change needs a row from the team archive, no busy state, and no refusal reported by the
    // last listing.
    const bool mayChange = !own && !m_busy && m_deleteRefused.isEmpty();
    // id 0 leaves pending rows out.
    deleteButton->setEnabled(row && row->id != 0 && !deleted && mayChange);
    deleteButton->setToolTip(own ? QStringLiteral("Cannot delete: this is this PC's copy; downloads are deleted in the team archive")
                             : m_deleteRefused.isEmpty()
                                 ? QStringLiteral("Mark the chosen download deleted, with your name, the time and a reason; it can be restored")
                                 : QStringLiteral("Cannot delete: ") + m_deleteRefused);
    // Signatures are the team archive's record, never this PC's copy's.
    signButton->setEnabled(row && row->id != 0 && !own);
    // Restore needs a row marked deleted and the same conditions as Delete.
    restoreButton->setEnabled(deleted && mayChange);
    restoreButton->setToolTip(!showDeleted->isChecked() ? QStringLiteral("Show deleted lists the downloads that can be restored")
                              : m_deleteRefused.isEmpty()
                                  ? QStringLiteral("Bring the chosen download back into the lists, with your name, the time and a reason")
                                  : QStringLiteral("Cannot restore: ") + m_deleteRefused);
    const QString serial = historySerial();
    // History reads the team archive, so it needs one.
    historyButton->setEnabled(!serial.isEmpty() && !m_teamOutOfReach);
    historyButton->setToolTip(m_teamOutOfReach ? QStringLiteral("History needs the team archive, which cannot be reached now")
                              : serial.isEmpty()
                                  ? QStringLiteral("Choose a download or an instrument to see the instrument's history")
                                  : QStringLiteral("Every file of %1 once, in the order it was logged, from all its downloads; From and "
                                                   "Until keep the files logged on those days")
                                        .arg(serial));
    // The accessible description follows the tooltip, which changes with the state.
    historyButton->setAccessibleDescription(historyButton->toolTip());
    // A pending download has no event yet.
    auditButton->setEnabled((row && row->id != 0) || serialFilter->currentData().isValid());
    auditButton->setToolTip(row && row->id != 0 ? QStringLiteral("The audit trail of the chosen download")
                                                : QStringLiteral("The audit trail of the chosen instrument"));
}

void ArchiveBrowser::showAuditTrail()
{
    const std::optional<Row> row = selectedRow();
    archive::audit::Subject subject;
    QString named;
    archive::Source source = archive::Source::Settings;
    // The chosen stored row comes first, then the instrument chosen in the filter; with neither
    // there is no subject and nothing is asked.
    if (row && row->id != 0) {
        subject.downloadId = row->id;
        named = row->title;
        source = row->source;
    } else if (const QVariant serial = serialFilter->currentData(); serial.isValid()) {
        subject.serial = serial.toString();
        named = serial.toString();
        // Away from the team archive, this PC's own trail.
        source = m_teamOutOfReach ? archive::Source::Local : archive::Source::Settings;
    } else {
        return;
    }
    ask<QList<archive::audit::Event>>(
        m_auditRuns, Announce::Reading,
        [subject, source](const ArchiveSettings &settings) {
            return archive::Archive(archive::sourceSettings(settings, source)).auditTrail(subject);
        },
        [this, named](const QList<archive::audit::Event> &events) {
            say({});
            // The dialog is a child of the browser and is handed on through auditTrailShown.
            auto *dialog = new AuditTrailDialog(named, events, this);
            dialog->show();
            emit auditTrailShown(dialog);
        });
}

void ArchiveBrowser::showHistory()
{
    const QString serial = historySerial();
    if (serial.isEmpty())
        return;
    // An unchecked box gives a null QDate, an open end of the range.
    const archive::HistoryRange days{fromEnabled->isChecked() ? fromDate->date() : QDate(),
                                     untilEnabled->isChecked() ? untilDate->date() : QDate()};
    using HistoryRead = std::pair<archive::History, reports::ReportText>;
    ask<HistoryRead>(
        m_historyRuns, Announce::Reading,
        [serial, days](const ArchiveSettings &settings) {
            // Built from the settings as read, not through sourceSettings(): history always comes
            // from the archive that the settings name.
            const archive::Archive archive(settings);
            archive::History history = archive.history(serial, days);
            reports::ReportText report = archive::historyReport(archive, history, days);
            return HistoryRead{std::move(history), std::move(report)};
        },
        [this, days](const HistoryRead &read) {
            say({});
            auto *window = new HistoryWindow(read.first, read.second, days, m_dialogs, this);
            window->show();
            emit historyShown(window);
        });
}

void ArchiveBrowser::openSelected()
{
    const std::optional<Row> row = selectedRow();
    if (!row || m_busy)
        return;
    ask<archive::ReadDownload>(
        m_readRuns, Announce::Reading,
        [row = *row](const ArchiveSettings &settings) { return archive::readDownload(settings, row.id, row.journal, row.source); },
        [this, row = *row](const archive::ReadDownload &read) { emit downloadRead(read.store, read.record.serial, read.title, row.id, row.source); });
}

// CSV of either kind, or the report (the debug report of a debug listing), written as
// lmrk-cli archive export writes them; the file is written on the query's thread.
void ArchiveBrowser::exportSelected()
{
    // The current item gives the suggested name and the start date; the selected row gives what to
    // read.
    const QTreeWidgetItem *item = downloadList->currentItem();
    const std::optional<Row> row = selectedRow();
    if (!row || item == nullptr)
        return;
    const QLocale locale;
    const bool debug = item->data(0, kDebugRole).toBool();
    const QString csv = QStringLiteral("csv");
    // kind receives the index of the chosen filter. The two CSV filters come first, then the text
    // report at 2 and PDF at 3, in the same order as the extensions.
    qsizetype kind = 0;
    const QString path = askFileToWrite(
        m_dialogs, this,
        {csvFilters(locale.decimalPoint()) << (debug ? QStringLiteral("Debug report (*.txt)") : QStringLiteral("Report (*.txt)"))
                                           << QStringLiteral("PDF report (*.pdf)"),
         {csv, csv, QStringLiteral("txt"), QStringLiteral("pdf")},
         {item->text(2), item->data(0, kStartedRole).toDateTime().toLocalTime().date()}},
        &kind);
    if (path.isEmpty())
        return;
    // PDF has its own path: it needs the stored report and its limits, and is drawn on the GUI
    // thread.
    if (kind == 3) {
        exportReport(*row, path);
        return;
    }
    // In the order of the dialog's filters.
    constexpr reports::ExportKind kinds[] = {reports::ExportKind::Csv, reports::ExportKind::CsvSemicolon, reports::ExportKind::Report};
    ask<bool>(
        m_writeRuns, Announce::Reading,
        [row = *row, path, kind = kinds[kind], locale](const ArchiveSettings &settings) {
            const archive::ReadDownload read = archive::readDownload(settings, row.id, row.journal, row.source);
            reports::exportFile(path, kind, {read.store, read.record.serial, reports::storedDebugReport(read.record, read.store)}, locale);
            return true;
        },
        [this, path](bool) {
            rememberFolder(settings::Folder::Save, path);
            say(QStringLiteral("Saved to ") + QDir::toNativeSeparators(path));
        },
        [this](const QString &failure) { say(QStringLiteral("Not Exported: ") + failure); });
}

void ArchiveBrowser::exportReport(const Row &row, const QString &path)
{
    using Read = std::pair<archive::ReadDownload, archive::ReportRead>;
    ask<Read>(
        m_writeRuns, Announce::Reading,
        [row](const ArchiveSettings &settings) {
            archive::ReadDownload read = archive::readDownload(settings, row.id, row.journal, row.source);
            archive::ReportRead report = archive::readReport(settings, row.id, row.source);
            return Read{std::move(read), std::move(report)};
        },
        [this, path, id = row.id](const Read &read) {
            const auto &[download, report] = read;
            // A stored download needs its stored report; a pending one gets a report text made
            // from its store.
            if (id > 0 && !report.text) {
                say(QStringLiteral("Not Exported: ") + report.failure);
                return;
            }
            drawing::ReportContent content{
                .text = report.text ? *report.text
                                    : archive::unstoredReportText(download.record.serial, download.store, archive::waitingReportSource(download.title)),
                .store = download.store};
            drawing::addStatisticsAndPlot(content, report.limits);
            // The PDF is drawn in the answer on the GUI thread, outside ask()'s try, so its
            // Failure is caught here.
            try {
                drawing::exportPdfReport(path, content);
            } catch (const text::Failure &failure) {
                say(QStringLiteral("Not Exported: ") + failure.message());
                return;
            }
            rememberFolder(settings::Folder::Save, path);
            say(QStringLiteral("Saved to ") + QDir::toNativeSeparators(path));
        },
        [this](const QString &failure) { say(QStringLiteral("Not Exported: ") + failure); });
}

void ArchiveBrowser::deleteSelected()
{
    const std::optional<Row> row = selectedRow();
    if (!row || row->id == 0 || row->deleted)
        return;
    changeMark(*row,
               QStringLiteral("Delete %1? It leaves the lists, marked deleted in the audit trail with your name, the time and this "
                              "reason; Restore... under Show deleted, or lmrk-cli archive restore %2, brings it back.\n\nReason:")
                   .arg(row->title)
                   .arg(row->id),
               &Archive::markDeleted);
}

void ArchiveBrowser::restoreSelected()
{
    const std::optional<Row> row = selectedRow();
    if (!row || !row->deleted)
        return;
    changeMark(*row,
               QStringLiteral("Restore %1? It comes back into the lists, restored in the audit trail with your name, the time and "
                              "this reason.\n\nReason:")
                   .arg(row->title),
               &Archive::restore);
}

// The reason is the confirmation: no reason, no change. The row goes at once; when the
// archive cannot make the change, the list is read again and it comes back, with the
// reason in the message line.
void ArchiveBrowser::changeMark(const Row &row, const QString &question, bool (Archive::*change)(qint64, const QString &))
{
    // Only rows of the team archive can be marked, and not while busy.
    if (row.source != archive::Source::Settings || m_busy)
        return;
    const QString reason = m_dialogs.prompt(this, question, QStringLiteral("LMRK"), QString()).trimmed();
    // A reason that is blank after trimming changes nothing.
    if (reason.isEmpty())
        return;
    // The row goes before the archive answers; the quiet read after the answer brings it back if
    // the change did not happen.
    delete downloadList->selectedItems().first();
    downloadList->clearSelection();
    // showFiles() empties the file list and the provenance line, and sets the buttons for the now
    // empty selection.
    showFiles();
    ask<bool>(
        m_writeRuns, Announce::Reading,
        [id = row.id, reason, change](const ArchiveSettings &settings) {
            Archive archive(settings);
            // change is markDeleted or restore; the list is read again whatever it returns.
            return (archive.*change)(id, reason);
        },
        [this](bool) { readList(Announce::Quietly); },
        [this](const QString &failure) {
            say(QStringLiteral("Archive: ") + failure);
            readList(Announce::Quietly);
        });
}

// The same signing as lmrk-cli archive sign, on the archive worker: the message line says
// what was signed, or why nothing was (an SQLite archive before any password is asked).
void ArchiveBrowser::signSelected()
{
    const std::optional<Row> row = selectedRow();
    if (!row || row->id == 0 || row->source != archive::Source::Settings)
        return;
    const ArchiveSettings settings = ArchiveSettings::fromUserSettings();
    // Checked on the GUI thread so that no dialog opens for a download that cannot be signed.
    if (const QString why = archive::whyNoSignatures(settings, row->id); !why.isEmpty()) {
        say(QStringLiteral("Not signed: ") + why);
        return;
    }
    // With no archive user set, the operating system user is offered.
    auto *dialog = new SignDialog(row->title, settings.user.isEmpty() ? exchanges::operatingSystemUser() : settings.user, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The request and the password are taken when the dialog is accepted, while it still exists;
    // WA_DeleteOnClose deletes it after it closes.
    connect(dialog, &QDialog::accepted, this, [this, dialog, id = row->id] {
        const archive::SignatureRequest request = dialog->request(id);
        ask<archive::Signature>(
            m_writeRuns, Announce::Reading,
            [request, password = dialog->takePassword()](const ArchiveSettings &settings) { return archive::sign(settings, password, request); },
            [this, id](const archive::Signature &kept) {
                say(QStringLiteral("Download %1 is signed: %2 by %3 (role %4)").arg(QString::number(id), kept.meaning, kept.name, kept.role));
            },
            [this](const QString &failure) { say(QStringLiteral("Not signed: ") + failure); });
    });
    // open() is window-modal and returns at once; the signing runs in the accepted handler.
    dialog->open();
    emit signDialogShown(dialog);
}

// The list of the archive used until now goes at once; the new one is read in its place.
void ArchiveBrowser::openSettings()
{
    auto *dialog = new ArchiveSettingsDialog(m_dialogs, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        // The old archive's rows and stamp go before refresh() reads the new one.
        downloadList->clear();
        m_stamp.clear();
        refresh();
    });
    dialog->open();
}

} // namespace lmrk::window
