/*
 * Builds the Sign dialog: a plain-text explanation naming the download and the signing role, a
 * choice of meaning, a reason field and a masked password field. Sign stays disabled while the
 * password field is empty. Once the dialog is accepted, the caller reads request() for what is
 * signed and takePassword() for the password; taking it clears the field.
 */
#include "SignDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lmrk::window {

SignDialog::SignDialog(const QString &title, const QString &role, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Sign"));
    auto *about = new QLabel(QStringLiteral("Sign %1 as the archive role %2, with your full name, the time and this PC's time "
                                            "zone. A signature is kept in the audit trail and cannot be changed or taken back.")
                                 .arg(title, role),
                             this);
    about->setTextFormat(Qt::PlainText); // a title holds instrument text, never markup
    about->setWordWrap(true);
    meaning = new QComboBox(this);
    // Each item carries its meaning as an int, which request() converts back to archive::Meaning.
    // The list runs Reviewed, Approved, Rejected, so Reviewed is selected until the user picks
    // another.
    for (const archive::Meaning each : {archive::Meaning::Reviewed, archive::Meaning::Approved, archive::Meaning::Rejected})
        meaning->addItem(archive::meaningText(each), QVariant::fromValue(int(each)));
    reason = new QLineEdit(this);
    password = new QLineEdit(this);
    password->setEchoMode(QLineEdit::Password);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Sign"));
    // Sign starts disabled because the password field starts empty; only the textChanged
    // connection below turns it on.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("&Meaning"), meaning);
    fields->addRow(QStringLiteral("&Reason"), reason);
    fields->addRow(QStringLiteral("&Password of %1").arg(role), password);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(about);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    connect(password, &QLineEdit::textChanged, this,
            [this](const QString &typed) { buttons->button(QDialogButtonBox::Ok)->setEnabled(!typed.isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    password->setFocus();
}

archive::SignatureRequest SignDialog::request(qint64 downloadId) const
{
    // The reason is trimmed, so a reason of only spaces is sent as an empty string.
    return {downloadId, archive::Meaning(meaning->currentData().toInt()), reason->text().trimmed()};
}

QString SignDialog::takePassword()
{
    const QString typed = password->text();
    // After this the dialog no longer holds the password, and a second call returns an empty
    // string.
    password->clear();
    return typed;
}

} // namespace lmrk::window
