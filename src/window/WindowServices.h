#pragma once

#include "ports/PortSource.h"

#include <QDateTime>
#include <QString>

class QWidget;

namespace lmrk::window {

// The dialogs, the clock and the clipboard of the window, behind small interfaces so
// that tests answer a prompt or a save dialog and fix the time without a person.
//
// Every dialog opens over `over`, the window whose action asks (the main window, the
// archive browser, a plot), so that it comes up over that window and never raises
// another one; nullptr for none.
class Dialogs
{
public:
    // Whether a save dialog asks before it names a file that exists.
    enum class Replace { Ask, Silently };

    virtual ~Dialogs() = default;
    // A message box with a single OK button; returns when it is closed.
    virtual void message(QWidget *over, const QString &text, const QString &title) = 0;
    // The answer to a text prompt; the empty text when cancelled.
    virtual QString prompt(QWidget *over, const QString &message, const QString &title, const QString &proposed) = 0;
    // The file name chosen in a save dialog with the given filters (the first one
    // selected), proposing `suggested` (a folder and a file name, or nothing); the empty
    // text when cancelled. With Replace::Ask, a file that exists is chosen only once the
    // user has said to replace it. With `chosenFilter`, also the index of the filter
    // selected when it closed.
    virtual QString saveFileName(QWidget *over, const QStringList &filters, Replace replace, qsizetype *chosenFilter = nullptr,
                                 const QString &suggested = {}) = 0;
    // The existing file chosen in an open dialog with the given filters (the first one
    // selected), starting in `folder` (or where the platform likes); the empty text when
    // cancelled.
    virtual QString openFileName(QWidget *over, const QStringList &filters, const QString &folder = {}) = 0;
    // A question with Yes and No, No the default; true for Yes.
    virtual bool confirm(QWidget *over, const QString &text, const QString &title) = 0;
    // A question answered with one of `choices` (buttons, in order) or Cancel: the index
    // of the choice, -1 when cancelled.
    virtual int choose(QWidget *over, const QString &text, const QString &title, const QStringList &choices) = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // Empties the clipboard and puts `text` on it as plain text.
    virtual void setText(const QString &text) = 0;
};

struct WindowServices
{
    Dialogs &dialogs;
    Clock &clock;
    Clipboard &clipboard;
    const ports::PortSource &ports;
};

// The real services: Qt's dialogs, the PC clock, the system clipboard.
class QtDialogs : public Dialogs
{
public:
    void message(QWidget *over, const QString &text, const QString &title) override;
    QString prompt(QWidget *over, const QString &message, const QString &title, const QString &proposed) override;
    QString saveFileName(QWidget *over, const QStringList &filters, Replace replace, qsizetype *chosenFilter = nullptr,
                         const QString &suggested = {}) override;
    QString openFileName(QWidget *over, const QStringList &filters, const QString &folder = {}) override;
    bool confirm(QWidget *over, const QString &text, const QString &title) override;
    int choose(QWidget *over, const QString &text, const QString &title, const QStringList &choices) override;
};

class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class SystemClipboard : public Clipboard
{
public:
    void setText(const QString &text) override;
};

} // namespace lmrk::window
