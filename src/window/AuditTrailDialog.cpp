/*
 * Shows a given list of audit events as a read-only table, one row per event in the order given,
 * with a box below that spells out the current row field by field. The rows are built once in the
 * constructor; only the chosen-event box changes afterwards, driven by currentItemChanged. The
 * dialog deletes itself on close, so a caller must not keep its pointer past that.
 */
#include "AuditTrailDialog.h"

#include "archive/RowCoding.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lmrk::window {

namespace {

QString localTime(const QString &utc)
{
    // A stored time that utcFromText cannot parse is shown as stored rather than left blank, so a
    // bad value stays visible.
    const QDateTime time = archive::utcFromText(utc);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : utc;
}

} // namespace

AuditTrailDialog::AuditTrailDialog(const QString &subject, const QList<archive::audit::Event> &events, QWidget *parent)
    : QDialog(parent)
{
    // With WA_DeleteOnClose, closing the dialog destroys it; its parent needs no cleanup.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Audit trail of %1").arg(subject));
    auto *heading = new QLabel(events.isEmpty() ? QStringLiteral("The audit trail holds no event of %1.").arg(subject)
                                                : QStringLiteral("Every event of %1, oldest first; times are this PC's local time.").arg(subject),
                               this);
    // Plain text, so a subject holding markup characters shows as typed.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    eventList = new QTreeWidget(this);
    eventList->setRootIsDecorated(false);
    eventList->setAccessibleName(QStringLiteral("Events"));
    eventList->setHeaderLabels({QStringLiteral("Seq"), QStringLiteral("Time"), QStringLiteral("Role"), QStringLiteral("Host"),
                                QStringLiteral("User"), QStringLiteral("Action"), QStringLiteral("Download"), QStringLiteral("Instrument"),
                                QStringLiteral("Reason"), QStringLiteral("Details")});
    for (const archive::audit::Event &event : events) {
        // The cells follow the header labels one for one; a new column needs both lists changed in
        // step.
        const QStringList cells{QString::number(event.seq),
                                localTime(event.utc),
                                event.role,
                                event.host,
                                event.user,
                                event.action,
                                event.downloadId ? QString::number(*event.downloadId) : QString(),
                                event.serial.value_or(QString()),
                                event.reason,
                                event.details};
        new QTreeWidgetItem(eventList, cells);
    }
    // The chosen event in full, one field a line: a long reason can be read whole.
    chosenEvent = new QPlainTextEdit(this);
    chosenEvent->setReadOnly(true);
    chosenEvent->setAccessibleName(QStringLiteral("The chosen event"));
    // The box is capped at about six text lines, leaving the rest of the height to the table.
    chosenEvent->setMaximumHeight(fontMetrics().lineSpacing() * 6);
    connect(eventList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        QStringList lines;
        // The item check sits in the loop condition, so a null current item, as when the list is
        // cleared, gives no lines and empties the box.
        for (int column = 0; item && column < eventList->columnCount(); ++column)
            lines << eventList->headerItem()->text(column) + QStringLiteral(": ") + item->text(column);
        chosenEvent->setPlainText(lines.join(QLatin1Char('\n')));
    });
    // Columns are sized once to the rows filled above; rows added later would not widen them.
    eventList->header()->resizeSections(QHeaderView::ResizeToContents);
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(eventList, 1);
    layout->addWidget(chosenEvent);
    layout->addWidget(close);
    resize(900, 360);
}

} // namespace lmrk::window
