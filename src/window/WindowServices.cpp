/*
 * Implements the dialog and clipboard services with Qt: each dialog is modal over `over` and shows
 * its text as plain text. prompt gives an empty string when cancelled, choose gives the index of
 * the choice clicked or -1, and confirm is true only for Yes, with No as the default button. The
 * file dialogs join their filters with ";;" and report which filter was picked.
 */
#include "WindowServices.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace lmrk::window {

void QtDialogs::message(QWidget *over, const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, over);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString QtDialogs::prompt(QWidget *over, const QString &message, const QString &title, const QString &proposed)
{
    QInputDialog dialog(over);
    dialog.setWindowTitle(title);
    dialog.setLabelText(message);
    dialog.setTextValue(proposed);
    // A message may quote instrument text, which is never markup.
    for (QLabel *label : dialog.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    // A cancelled dialog gives an empty string, just as an accepted empty answer does.
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

QString QtDialogs::saveFileName(QWidget *over, const QStringList &filters, Replace replace, qsizetype *chosenFilter,
                                const QString &suggested)
{
    // The first filter starts selected. Afterwards indexOf maps the chosen filter back to its
    // position, and an unmatched filter (-1) becomes 0. Example: with filters "CSV (*.csv)" and
    // "Text (*.txt)", picking Text gives 1.
    QString selected = filters.value(0);
    // Replace::Silently turns off the dialog's own question about overwriting an existing file.
    const QString name = QFileDialog::getSaveFileName(over, QString(), suggested, filters.join(QStringLiteral(";;")), &selected,
                                                      replace == Replace::Silently ? QFileDialog::DontConfirmOverwrite
                                                                                   : QFileDialog::Options());
    if (chosenFilter != nullptr)
        *chosenFilter = qMax<qsizetype>(0, filters.indexOf(selected));
    return name;
}

QString QtDialogs::openFileName(QWidget *over, const QStringList &filters, const QString &folder)
{
    QString selected = filters.value(0);
    return QFileDialog::getOpenFileName(over, QString(), folder, filters.join(QStringLiteral(";;")), &selected);
}

int QtDialogs::choose(QWidget *over, const QString &text, const QString &title, const QStringList &choices)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Cancel, over);
    box.setTextFormat(Qt::PlainText);
    QList<QAbstractButton *> buttons;
    for (const QString &choice : choices)
        buttons << box.addButton(choice, QMessageBox::AcceptRole);
    // The first choice is the default button, so Enter picks it.
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.value(0)));
    box.exec();
    // Cancel is not in buttons, so Cancel, or Esc mapped to it, gives -1.
    return int(buttons.indexOf(box.clickedButton()));
}

bool QtDialogs::confirm(QWidget *over, const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, over);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void SystemClipboard::setText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace lmrk::window
