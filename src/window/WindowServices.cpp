#include "WindowServices.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace lmrk::window {

void QtDialogs::message(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString QtDialogs::prompt(const QString &message, const QString &title, const QString &proposed)
{
    bool accepted = false;
    const QString answer = QInputDialog::getText(m_parent, title, message, QLineEdit::Normal, proposed, &accepted);
    return accepted ? answer : QString();
}

QString QtDialogs::saveFileName(const QStringList &filters)
{
    QString selected = filters.value(0);
    return QFileDialog::getSaveFileName(m_parent, QString(), QString(), filters.join(QStringLiteral(";;")), &selected,
                                        QFileDialog::DontConfirmOverwrite);
}

bool QtDialogs::confirm(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, m_parent);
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
