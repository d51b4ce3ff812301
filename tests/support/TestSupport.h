#pragma once

#include "window/WindowServices.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

// Points the user's settings, and the data folder where the archive lives by default,
// at a folder of this test binary's own; the settings are emptied per test.
class TempSettings
{
public:
    TempSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    }
    void clear()
    {
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.clear();
        settings.sync();
        // Downloads left waiting by the test before.
        QDir(m_dir.filePath(QStringLiteral("data/LMRK/pending"))).removeRecursively();
        QDir(m_dir.filePath(QStringLiteral("data/LMRK/exports-waiting"))).removeRecursively();
        // This PC's own archive, which also keeps what a team archive was sent.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(m_dir.filePath(QStringLiteral("data/LMRK/archive.sqlite") + QLatin1String(suffix)));
    }
    void mapCom(int port, const QString &device)
    {
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.setValue(QStringLiteral("Ports/COM%1").arg(port), device);
        settings.sync();
    }
    // The group "Export": every download written to `folder` as `kinds`, named by `name`.
    void exportTo(const QString &folder, const QStringList &kinds, const QString &name)
    {
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.setValue(QStringLiteral("Export/Folder"), folder);
        settings.setValue(QStringLiteral("Export/Kinds"), kinds);
        settings.setValue(QStringLiteral("Export/Name"), name);
        settings.sync();
    }
    // The group "Line" for a simulated instrument whose line is silent before each
    // exchange: the quiet the line must keep before a question, and the pauses of the
    // clock's commands, short. The reply's time-out stays the instrument's, so that a
    // reply is never timed out by a busy machine. A test of a line that is still sending,
    // or of how long a wait lasts, keeps the instrument's times (the group unset).
    void quickLine()
    {
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.setValue(QStringLiteral("Line/QuietMs"), 40);
        settings.setValue(QStringLiteral("Line/CommandPauseMs"), 5);
        settings.setValue(QStringLiteral("Line/DatePauseMs"), 5);
        settings.sync();
    }
    // The instrument's own times: the group "Line" unset.
    void instrumentLine()
    {
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.remove(QStringLiteral("Line"));
        settings.sync();
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Dialogs answered by the test: prompts, questions and file dialogs take the answers
// set; message boxes are recorded as "title|text", questions as "title|text" (Yes or
// No, answered with confirmAnswer) or "title|text|choice/choice" (choiceAnswer). Each
// dialog's window is recorded in `over`.
class ScriptedDialogs : public lmrk::window::Dialogs
{
public:
    void message(QWidget *window, const QString &text, const QString &title) override
    {
        over << window;
        messages << title + QLatin1Char('|') + text;
    }
    QString prompt(QWidget *window, const QString &message, const QString &title, const QString &proposed) override
    {
        over << window;
        prompts << title + QLatin1Char('|') + message + QLatin1Char('|') + proposed;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QString saveFileName(QWidget *window, const QStringList &filters, Replace replace, qsizetype *chosenFilter = nullptr,
                         const QString &suggested = {}) override
    {
        over << window;
        saveFilters = filters;
        saveReplace = replace;
        saveSuggested = suggested;
        if (chosenFilter != nullptr)
            *chosenFilter = saveFilterAnswer;
        return saveAnswer;
    }
    QString openFileName(QWidget *window, const QStringList &filters, const QString &folder = {}) override
    {
        over << window;
        openFilters = filters;
        openFolder = folder;
        return openAnswer;
    }
    bool confirm(QWidget *window, const QString &text, const QString &title) override
    {
        over << window;
        questions << title + QLatin1Char('|') + text;
        return confirmAnswer;
    }
    int choose(QWidget *window, const QString &text, const QString &title, const QStringList &choices) override
    {
        over << window;
        questions << title + QLatin1Char('|') + text + QLatin1Char('|') + choices.join(QLatin1Char('/'));
        return choiceAnswer;
    }

    QList<QWidget *> over;
    QStringList messages;
    QStringList prompts;
    QStringList answers;
    QString saveAnswer;
    qsizetype saveFilterAnswer = 0;
    QStringList saveFilters;
    Replace saveReplace = Replace::Silently;
    QString saveSuggested;
    QString openAnswer;
    QStringList openFilters;
    QString openFolder;
    QStringList questions;
    bool confirmAnswer = false;
    int choiceAnswer = 0;
};

// A port source that lists what the test puts in it.
class FedPorts : public lmrk::ports::PortSource
{
public:
    QList<lmrk::ports::PortInfo> available() const override { return ports; }
    QList<lmrk::ports::PortInfo> ports;
};

class FixedClock : public lmrk::window::Clock
{
public:
    QDateTime now() const override { return time; }
    QDateTime time = QDateTime(QDate(2006, 3, 5), QTime(14, 7, 9));
};
