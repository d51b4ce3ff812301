#pragma once

#include "DownloadRig.h"
#include "archive/ArchiveSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// lmrk-cli as a process, as people run it on their PCs, and a terminal to type into it.
// LMRK_CLI_PROGRAM names the program.

// One PC of a team: a settings folder and a data folder of its own (so its own archive),
// and lmrk-cli run as a process with them.
class Pc
{
public:
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;

        QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
        // What a failing run says in its closing line.
        QByteArray lastLine() const { return err.trimmed().split('\n').constLast(); }
    };

    // The settings file, as lmrk-cli reads it.
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("config/LMRK/LMRK.conf")); }

    void set(const QString &key, const QVariant &value) const
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(key, value);
    }

    void useArchive(const lmrk::archive::ArchiveSettings &archive) const
    {
        set(QStringLiteral("Archive/Driver"), archive.driver);
        set(QStringLiteral("Archive/Host"), archive.host);
        set(QStringLiteral("Archive/Port"), archive.port);
        set(QStringLiteral("Archive/Database"), archive.database);
        set(QStringLiteral("Archive/User"), archive.user);
    }

    // This PC's own archive.
    lmrk::archive::ArchiveSettings local() const
    {
        lmrk::archive::ArchiveSettings settings;
        settings.path = m_dir.filePath(QStringLiteral("data/LMRK/archive.sqlite"));
        return settings;
    }

    // lmrk-cli's environment on this PC: its settings and data folders.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return env;
    }

    // lmrk-cli with `arguments`; standard input is `input` when given (a terminal's path), else empty.
    Run run(const QStringList &arguments, const QString &input = {}) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setStandardInputFile(input.isEmpty() ? QProcess::nullDevice() : input);
        process.start(QStringLiteral(LMRK_CLI_PROGRAM), arguments);
        return ended(process);
    }

    // lmrk-cli with `arguments` and `typed` on its standard input, which then ends.
    Run runTyped(const QStringList &arguments, const QByteArray &typed) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(LMRK_CLI_PROGRAM), arguments);
        process.write(typed);
        process.closeWriteChannel();
        return ended(process);
    }

    static Run ended(QProcess &process)
    {
        if (!process.waitForFinished(60000))
            qFatal("lmrk-cli did not end");
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // Downloads the two files of the simulator's scenario; the run.
    Run download() const
    {
        SimulatedInstrument sim(unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
        return run({QStringLiteral("download"), QStringLiteral("--quiet"), QStringLiteral("--port"), sim.devicePath()});
    }

private:
    QTemporaryDir m_dir;
};

// A pseudo-terminal with `typed` waiting in it, for lmrk-cli's standard input.
class TypedTerminal
{
public:
    explicit TypedTerminal(const QByteArray &typed = {})
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            qFatal("no pseudo-terminal");
        path = QString::fromLocal8Bit(ptsname(m_master));
        // Held open so that what was typed waits for the program.
        m_slave = ::open(ptsname(m_master), O_RDWR | O_NOCTTY);
        if (m_slave < 0)
            qFatal("cannot open the pseudo-terminal");
        type(typed);
    }
    ~TypedTerminal()
    {
        ::close(m_slave);
        ::close(m_master);
    }

    // Types `typed` on the terminal's keyboard.
    void type(const QByteArray &typed) const
    {
        if (::write(m_master, typed.constData(), size_t(typed.size())) != typed.size())
            qFatal("cannot type into the pseudo-terminal");
    }

    // What the terminal has shown since the last call (its echo of what was typed).
    QByteArray shown() const
    {
        QByteArray out;
        const int flags = ::fcntl(m_master, F_GETFL);
        ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(m_master, buffer, sizeof buffer)) > 0)
            out.append(buffer, got);
        ::fcntl(m_master, F_SETFL, flags);
        return out;
    }

    QString path;

private:
    int m_master = -1;
    int m_slave = -1;
};

