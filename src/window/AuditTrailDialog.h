#pragma once

#include "archive/AuditTrail.h"

#include <QDialog>
#include <QList>

class QPlainTextEdit;
class QTreeWidget;

namespace lmrk::window {

// The events of the audit trail for one download or one instrument, oldest first, one
// row each: when (local time), the role, the PC's host and user, the action, the
// download, the instrument, the reason and the details, and below the chosen one in
// full. Every cell is plain text, as
// instrument text and reasons from other PCs are never markup. It is parented to the
// window that shows it and deletes itself when closed.
class AuditTrailDialog : public QDialog
{
    Q_OBJECT

public:
    AuditTrailDialog(const QString &subject, const QList<archive::audit::Event> &events, QWidget *parent);

    QTreeWidget *eventList = nullptr;
    QPlainTextEdit *chosenEvent = nullptr; // the current row's fields in full
};

} // namespace lmrk::window
