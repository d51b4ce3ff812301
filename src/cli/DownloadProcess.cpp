/*
 * Runs `download` of this same executable as a child process and turns what it writes into
 * signals. Standard error is split into status lines as it arrives; at exit, standard output is
 * parsed as the JSON summary. passOn() forwards a stop signal and remembers it, so a stop that
 * comes before the child has started is sent once it starts. ended carries either that summary or
 * a failure text.
 */
#include "DownloadProcess.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <csignal>

namespace lmrk::cli {

DownloadProcess::DownloadProcess(QString device, int verbosity, QObject *parent)
    : QObject(parent), m_device(std::move(device)), m_verbosity(verbosity)
{
    // The child gets no input from this program's terminal: any read it makes sees end of input at
    // once.
    m_process.setStandardInputFile(QProcess::nullDevice());
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] { readLines(false); });
    connect(&m_process, &QProcess::finished, this, &DownloadProcess::finish);
    // A stop that came while it was starting: the download takes it once it watches for it.
    connect(&m_process, &QProcess::started, this, [this] {
        // m_stopSignal stays 0 until passOn() has been called.
        if (m_stopSignal != 0)
            passOn(m_stopSignal);
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start ends here; a child that ran reports through finish().
        if (error == QProcess::FailedToStart)
            emit ended({{}, QStringLiteral("the download could not be started: ") + m_process.errorString()});
    });
}

void DownloadProcess::start()
{
    QStringList arguments{QStringLiteral("download"), QStringLiteral("--port"), m_device, QStringLiteral("--json")};
    // Verbosity -1 gives --quiet, 0 gives no flag, and 2 gives "-v -v".
    if (m_verbosity < 0)
        arguments << QStringLiteral("--quiet");
    for (int v = 0; v < m_verbosity; ++v)
        arguments << QStringLiteral("-v");
    // This very program: an upgrade installed meanwhile downloads with the new one.
    m_process.start(QCoreApplication::applicationFilePath(), arguments);
}

void DownloadProcess::passOn(int signalNumber)
{
    m_stopSignal = signalNumber;
    // Never 0 or less: kill() would take that for a whole process group.
    if (m_process.state() != QProcess::NotRunning && m_process.processId() > 0)
        ::kill(pid_t(m_process.processId()), signalNumber);
}

void DownloadProcess::readLines(bool toTheEnd)
{
    // Output may split a line between reads: "ab\ncd" emits "ab" and keeps "cd" until its newline
    // comes.
    m_partLine += m_process.readAllStandardError();
    qsizetype end;
    while ((end = m_partLine.indexOf('\n')) >= 0) {
        emit statusLine(QString::fromLocal8Bit(m_partLine.first(end)));
        m_partLine.remove(0, end + 1);
    }
    // At the end, a last line without a newline is still emitted.
    if (toTheEnd && !m_partLine.isEmpty()) {
        emit statusLine(QString::fromLocal8Bit(m_partLine));
        m_partLine.clear();
    }
}

void DownloadProcess::finish(int exitCode, QProcess::ExitStatus status)
{
    // Standard error is drained first, so every status line comes before ended.
    readLines(true);
    // Anything but a JSON object counts as no summary, whether it is empty output or cut-off text;
    // a summary holds its own exit code.
    const QJsonDocument summary = QJsonDocument::fromJson(m_process.readAllStandardOutput());
    if (summary.isObject()) {
        emit ended({summary.object(), {}});
        return;
    }
    emit ended({{}, status == QProcess::CrashExit ? QStringLiteral("the download ended abnormally (%1)").arg(m_process.errorString())
                                                   : QStringLiteral("the download ended with status %1 and no summary").arg(exitCode)});
}

} // namespace lmrk::cli
