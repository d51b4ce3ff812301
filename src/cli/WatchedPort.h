#pragma once

#include "DownloadProcess.h"
#include "TerminalOutput.h"
#include "ports/PortInfo.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

#include <unistd.h>

namespace lmrk::cli {

// watch's lines on standard error, each with the local date and time and the port it is
// about: "2026-12-13 23:21:05 /dev/ttyUSB0: gone".
class WatchLog
{
public:
    explicit WatchLog(int verbosity) : m_output(STDERR_FILENO), m_verbosity(verbosity) {}

    // Shown unless quiet. `port` empty: a line about the whole run.
    void info(const QString &port, const QString &text) const;
    // Shown whatever the verbosity: failures, and the lines of a download (which chose
    // them by its own verbosity).
    void always(const QString &port, const QString &text) const;

private:
    TerminalOutput m_output;
    int m_verbosity;
};

// How long watch waits, each settable for tests.
struct WatchTiming
{
    std::chrono::milliseconds settle{500};       // after a port appears (PortWatcher)
    std::chrono::milliseconds lookInterval{1000}; // between looks at the ports (PortWatcher)
    std::chrono::milliseconds retry{2000};       // before a port not opened is tried again...
    std::chrono::milliseconds retryMax{60000};   // ...doubled each time up to this
    std::optional<std::chrono::milliseconds> every; // --every: again while the port stays
};

// "5 s", "2 min", "3 h".
QString spokenWait(std::chrono::milliseconds wait);

// One watched port: downloaded as `download` would, by a process of its own, when it
// appears; then left alone until it goes and appears anew (or, with --every, until that
// time has passed). A port that did not open (another program holds it, or its
// permissions are not set yet) or whose instrument still sends an earlier listing is
// tried again after a wait that doubles up to retryMax; an adapter where nothing
// answers is noted once and asked again only when plugged in anew.
class WatchedPort : public QObject
{
    Q_OBJECT

public:
    // `json`: each download's summary as a line of JSON on standard output.
    // `downloadVerbosity`: the download's own lines on standard error (CommandParser's scale).
    WatchedPort(ports::PortInfo port, const WatchLog &log, const WatchTiming &timing, int downloadVerbosity, bool json,
                QObject *parent = nullptr);

    // The device is there, under `port`'s name (the one it is downloaded under from now on,
    // unless a download runs).
    void appeared(const ports::PortInfo &port);
    void gone();

    // A stop signal: the download under way ends as `download` does on it (what arrived
    // is kept), and nothing more starts.
    void stop(int signalNumber);
    bool downloading() const { return m_download != nullptr; }
    // The name it is downloaded under.
    const QString &name() const { return m_port.systemLocation; }

signals:
    void downloadEnded();

private:
    void newTurn();
    void startDownload();
    void ended(const DownloadProcess::Ended &ended);
    // Says how the download ended; true when the port is to be tried again soon.
    bool report(const QJsonObject &summary);

    ports::PortInfo m_port;
    const WatchLog &m_log;
    WatchTiming m_timing;
    int m_downloadVerbosity;
    bool m_json;
    std::unique_ptr<DownloadProcess> m_download; // the one that runs
    std::unique_ptr<DownloadProcess> m_endedDownload;
    QTimer m_next;
    std::chrono::milliseconds m_backOff;
    bool m_present = false;
    bool m_pluggedAnew = false; // it went and came while its download ran
    bool m_noAnswerNoted = false;
    bool m_stopping = false;
};

} // namespace lmrk::cli
