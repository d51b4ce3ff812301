#include "ArchiveBrowser.h"

#include "WindowServices.h"
#include "archive/Archive.h"
#include "text/Failure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QShortcut>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lmrk::window {

using archive::Archive;
using archive::ArchiveSettings;
using archive::DownloadSummary;

namespace {

constexpr int kIdRole = Qt::UserRole;

QString number(qint64 value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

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
    edit->setEnabled(false);
    return edit;
}

QTreeWidgetItem *downloadRow(const DownloadSummary &d)
{
    const bool debug = d.record.kind == exchanges::DownloadRecord::Kind::Debug;
    auto *row = new QTreeWidgetItem(QStringList{number(d.id), d.record.startedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                                d.record.serial, debug ? QStringLiteral("Debug") : QStringLiteral("Datalog"),
                                                number(d.files), number(d.newFiles), number(d.entries), exchanges::outcomeText(d.record.ended)});
    row->setData(0, kIdRole, d.id);
    for (int column : {0, 4, 5, 6})
        row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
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
    downloadList = table({QStringLiteral("ID"), QStringLiteral("Started"), QStringLiteral("Instrument"), QStringLiteral("Listing"), QStringLiteral("Files"),
                          QStringLiteral("New files"), QStringLiteral("Entries"), QStringLiteral("Outcome")},
                         this);
    fileList = table({QStringLiteral("File"), QStringLiteral("Date"), QStringLiteral("Entries"), QStringLiteral("New")}, this);
    refreshButton = new QPushButton(QStringLiteral("Refresh"), this);
    refreshButton->setToolTip(QStringLiteral("Read the archive again (F5)"));
    refreshButton->setAccessibleDescription(QStringLiteral("Reads the archive again, with what other programs stored"));
    archiveInUse = new QLabel(this);
    archiveInUse->setTextFormat(Qt::PlainText);
    archiveInUse->setTextInteractionFlags(Qt::TextSelectableByMouse);
    archiveInUse->setAccessibleName(QStringLiteral("Archive in use"));
    openButton = new QPushButton(QStringLiteral("Open"), this);
    deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    problem = new QLabel(this);
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    serialFilter->setAccessibleName(QStringLiteral("Instrument"));
    fromDate->setAccessibleName(QStringLiteral("From date"));
    untilDate->setAccessibleName(QStringLiteral("Until date"));
    downloadList->setAccessibleName(QStringLiteral("Downloads"));
    downloadList->setAccessibleDescription(QStringLiteral("Newest first; a double-click opens one in the main window"));
    fileList->setAccessibleName(QStringLiteral("Files of the chosen download"));

    auto *filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Instrument"), this));
    filters->addWidget(serialFilter, 1);
    for (QWidget *w : std::initializer_list<QWidget *>{fromEnabled, fromDate, untilEnabled, untilDate})
        filters->addWidget(w);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(problem, 1);
    buttons->addWidget(openButton);
    buttons->addWidget(deleteButton);
    filters->addWidget(refreshButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(archiveInUse);
    layout->addLayout(filters);
    layout->addWidget(downloadList, 3);
    layout->addWidget(fileList, 2);
    layout->addLayout(buttons);
    resize(760, 520);

    connect(serialFilter, &QComboBox::activated, this, &ArchiveBrowser::fillDownloads);
    for (QCheckBox *box : {fromEnabled, untilEnabled})
        connect(box, &QCheckBox::toggled, this, [this] {
            fromDate->setEnabled(fromEnabled->isChecked());
            untilDate->setEnabled(untilEnabled->isChecked());
            fillDownloads();
        });
    for (QDateEdit *edit : {fromDate, untilDate})
        connect(edit, &QDateEdit::dateChanged, this, &ArchiveBrowser::fillDownloads);
    connect(downloadList, &QTreeWidget::itemSelectionChanged, this, &ArchiveBrowser::showFiles);
    connect(downloadList, &QTreeWidget::itemDoubleClicked, this, &ArchiveBrowser::openSelected);
    connect(refreshButton, &QPushButton::clicked, this, &ArchiveBrowser::refresh);
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, &ArchiveBrowser::refresh);
    connect(openButton, &QPushButton::clicked, this, &ArchiveBrowser::openSelected);
    connect(deleteButton, &QPushButton::clicked, this, &ArchiveBrowser::deleteSelected);
    showFiles();
}

ArchiveBrowser::~ArchiveBrowser() = default;

void ArchiveBrowser::hideEvent(QHideEvent *event)
{
    m_archive.reset();
    QWidget::hideEvent(event);
}

bool ArchiveBrowser::withArchive(const std::function<void(Archive &)> &step)
{
    try {
        if (!m_archive) {
            const ArchiveSettings settings = ArchiveSettings::fromUserSettings();
            if (!settings.enabled)
                throw text::Failure(QStringLiteral("it is turned off (Enabled=false in the Archive settings)"));
            archiveInUse->setText(QStringLiteral("Archive: ") + settings.where());
            m_archive = std::make_unique<Archive>(settings);
        }
        step(*m_archive);
        return true;
    } catch (const text::Failure &failure) {
        m_archive.reset();
        problem->setText(QStringLiteral("Archive: ") + failure.message());
        return false;
    }
}

qint64 ArchiveBrowser::selectedId() const
{
    const QList<QTreeWidgetItem *> selected = downloadList->selectedItems();
    return selected.isEmpty() ? 0 : selected.first()->data(0, kIdRole).toLongLong();
}

void ArchiveBrowser::refresh()
{
    problem->clear();
    if (withArchive([this](Archive &archive) { fillSerials(archive); }))
        fillDownloads();
}

// The instruments the archive knows; the one chosen stays chosen while it has downloads.
void ArchiveBrowser::fillSerials(const Archive &archive)
{
    const QVariant chosen = serialFilter->currentData();
    const QStringList serials = archive.serials();
    serialFilter->clear();
    serialFilter->addItem(QStringLiteral("All instruments"));
    for (const QString &serial : serials)
        serialFilter->addItem(serial, serial);
    serialFilter->setCurrentIndex(qMax(0, serialFilter->findData(chosen)));
}

void ArchiveBrowser::fillDownloads()
{
    problem->clear();
    const qint64 selected = selectedId();
    archive::DownloadFilter filter;
    if (serialFilter->currentData().isValid())
        filter.serial = serialFilter->currentData().toString();
    if (fromEnabled->isChecked())
        filter.from = fromDate->date().startOfDay();
    if (untilEnabled->isChecked())
        filter.until = untilDate->date().addDays(1).startOfDay();
    QList<DownloadSummary> downloads;
    const bool read = withArchive([&](Archive &archive) { downloads = archive.downloads(filter); });
    downloadList->clear();
    if (!read)
        return;
    QList<QTreeWidgetItem *> rows;
    rows.reserve(downloads.size());
    QTreeWidgetItem *keep = nullptr;
    for (const DownloadSummary &d : downloads) {
        rows << downloadRow(d);
        if (d.id == selected)
            keep = rows.last();
    }
    downloadList->addTopLevelItems(rows);
    if (keep != nullptr)
        downloadList->setCurrentItem(keep);
}

void ArchiveBrowser::showFiles()
{
    fileList->clear();
    const qint64 id = selectedId();
    enableButtons();
    if (id == 0)
        return;
    withArchive([&](Archive &archive) {
        for (const archive::ArchivedFile &file : archive.files(id))
            fileList->addTopLevelItem(new QTreeWidgetItem(QStringList{
                file.slot == 0 ? QStringLiteral("(before the first file)") : number(file.fileNr), file.loggedOn.trimmed(),
                number(file.entries), file.isNew ? QStringLiteral("new") : QString()}));
    });
}

void ArchiveBrowser::setBusy(bool busy)
{
    m_busy = busy;
    enableButtons();
}

void ArchiveBrowser::enableButtons()
{
    const bool usable = selectedId() != 0 && !m_busy;
    openButton->setEnabled(usable);
    deleteButton->setEnabled(usable);
}

void ArchiveBrowser::openSelected()
{
    if (const qint64 id = selectedId())
        emit openRequested(id);
}

void ArchiveBrowser::deleteSelected()
{
    const qint64 id = selectedId();
    if (id == 0)
        return;
    const bool done = withArchive([&](Archive &archive) {
        const std::optional<DownloadSummary> download = archive.download(id);
        if (!download)
            return; // another program deleted it; the list is read again below
        const QString question = QStringLiteral("Delete %1 from the archive? Its files go with it, unless another download has them too.")
                                     .arg(archive::downloadTitle(*download));
        if (m_dialogs.confirm(question, QStringLiteral("LMRK")))
            archive.remove(id);
    });
    if (done)
        refresh();
}

} // namespace lmrk::window
