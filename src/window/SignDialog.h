#pragma once

#include "archive/Signatures.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;

namespace lmrk::window {

// The archive browser's Sign...: what the signature says of the download, why, and the
// password of the archive role again, which proves that the person at the PC is the
// role's. The password is not shown as it is typed; the dialog holds it only until
// takePassword().
class SignDialog : public QDialog
{
    Q_OBJECT

public:
    // `title` names the download, `role` the archive role that signs.
    SignDialog(const QString &title, const QString &role, QWidget *parent);

    // The signature asked for: the download `downloadId` with the meaning and reason chosen.
    archive::SignatureRequest request(qint64 downloadId) const;

    // The password typed, taken out of the dialog.
    QString takePassword();

    QComboBox *meaning = nullptr; // reviewed, approved, rejected
    QLineEdit *reason = nullptr;
    QLineEdit *password = nullptr;
    QDialogButtonBox *buttons = nullptr; // OK only once a password is typed
};

} // namespace lmrk::window
