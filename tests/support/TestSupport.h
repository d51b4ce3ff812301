#pragma once

#include "window/WindowServices.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

// Points the user's settings at a folder of this test binary's own, emptied per test.
class TempSettings
{
public:
    TempSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    }
    void clear()
    {
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.clear();
        settings.sync();
    }
    void mapCom(int port, const QString &device)
    {
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.setValue(QStringLiteral("Ports/COM%1").arg(port), device);
        settings.sync();
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Dialogs answered by the test: prompts and save dialogs take the queued answers;
// message boxes are recorded as "title|text".
class ScriptedDialogs : public lmrk::window::Dialogs
{
public:
    void message(const QString &text, const QString &title) override { messages << title + QLatin1Char('|') + text; }
    QString prompt(const QString &message, const QString &title, const QString &proposed) override
    {
        prompts << title + QLatin1Char('|') + message + QLatin1Char('|') + proposed;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QString saveFileName(const QStringList &filters) override
    {
        saveFilters = filters;
        return saveAnswer;
    }

    QStringList messages;
    QStringList prompts;
    QStringList answers;
    QString saveAnswer;
    QStringList saveFilters;
};

class FixedClock : public lmrk::window::Clock
{
public:
    QDateTime now() const override { return time; }
    QDateTime time = QDateTime(QDate(2006, 3, 5), QTime(14, 7, 9));
};
