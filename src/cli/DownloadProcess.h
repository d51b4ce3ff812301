#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>

namespace lmrk::cli {

// One `lmrk-cli download --port DEVICE --json` run as a process of its own, for watch.
// A process rather than a thread: the link waits in event loops nested on the thread
// that runs it, so downloads from several ports at once need a thread each, and a
// process makes each exactly what `download` does (journal, archive, outcome, exit
// status, its own answer to a stop signal) with nothing shared but the archive, which
// takes writers from several programs at once.
class DownloadProcess : public QObject
{
    Q_OBJECT

public:
    // How the download ended: its summary as `download --json` prints it, or, when it
    // printed none (it did not start, or it crashed), why not.
    struct Ended
    {
        QJsonObject summary;
        QString failure; // empty when summary holds the download's end
    };

    // `verbosity`: the download's own, as CommandParser counts it (-1 quiet ... 2 -vv).
    DownloadProcess(QString device, int verbosity, QObject *parent = nullptr);

    void start();

    // Passes a stop signal on: the download keeps what arrived and ends as `download`
    // does on that signal.
    void passOn(int signalNumber);

signals:
    // Each line the download writes on standard error, without its line end.
    void statusLine(const QString &line);
    // Once, after the last statusLine.
    void ended(const lmrk::cli::DownloadProcess::Ended &ended);

private:
    void readLines(bool toTheEnd);
    void finish(int exitCode, QProcess::ExitStatus status);

    QString m_device;
    int m_verbosity;
    QProcess m_process;
    QByteArray m_partLine;
    int m_stopSignal = 0;
};

} // namespace lmrk::cli
