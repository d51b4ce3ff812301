/*
 * WatchLog writes time-stamped lines to standard error. WatchedPort runs one device's downloads,
 * each by its own DownloadProcess. When a download ends, ended() uses report()'s verdict and the
 * m_present, m_pluggedAnew and m_stopping flags to choose: retry after a back-off, start a new
 * turn, wait for --every, or stay idle. One timer, m_next, carries every delayed start. gone() and
 * stop() cancel it, and m_stopping keeps any later start from running.
 */
#include "WatchedPort.h"

#include "exchanges/Outcome.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>

#include <unistd.h>

namespace lmrk::cli {

using exchanges::Outcome;
using std::chrono::milliseconds;

void WatchLog::info(const QString &port, const QString &text) const
{
    // Verbosity below 0 (quiet) drops these lines.
    if (m_verbosity >= 0)
        always(port, text);
}

void WatchLog::always(const QString &port, const QString &text) const
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Without a port the line is "stamp text", with no colon.
    m_output.write(TerminalOutput::lineBytes(port.isEmpty() ? stamp + QLatin1Char(' ') + text
                                                            : QStringLiteral("%1 %2: %3").arg(stamp, port, text)));
}

// Each unit is used below 120 of itself, and the division truncates: 90000 gives "90 s", 150000
// gives "2 min" and 5400000 gives "90 min".
QString spokenWait(milliseconds wait)
{
    const qint64 ms = wait.count();
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    if (ms < 120 * 1000)
        return QStringLiteral("%1 s").arg(ms / 1000);
    if (ms < 120 * 60 * 1000)
        return QStringLiteral("%1 min").arg(ms / 60000);
    return QStringLiteral("%1 h").arg(ms / 3600000);
}

namespace {

// "LR-04711: 2 files, 6 entries: Complete; archived as download 12", from what
// `download --json` printed.
QString downloadLine(const QJsonObject &summary)
{
    const QJsonValue serial = summary.value(QStringLiteral("serial"));
    const qint64 files = summary.value(QStringLiteral("files")).toInteger();
    const qint64 entries = summary.value(QStringLiteral("entries")).toInteger();
    QString line = QStringLiteral("%1: %2 %3, %4 %5: %6")
                       .arg(serial.isString() ? serial.toString() : QStringLiteral("no serial number"))
                       .arg(QLocale().toString(files), files == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                       .arg(QLocale().toString(entries), entries == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
                       .arg(summary.value(QStringLiteral("outcomeText")).toString());
    const QString archive = summary.value(QStringLiteral("archive")).toString();
    // Any other archive value adds nothing to the line.
    if (archive == QLatin1String("stored"))
        line += QStringLiteral("; archived as download %1").arg(summary.value(QStringLiteral("archiveId")).toInteger());
    else if (archive == QLatin1String("waiting"))
        line += QStringLiteral("; it waits on this PC until the archive can be reached");
    else if (archive == QLatin1String("lost"))
        line += QStringLiteral("; no journal and no archive holds it whole");
    return line;
}

// The summary as one line of JSON, with the time it ended (UTC, as every time in lmrk-cli's JSON).
QByteArray jsonLine(QJsonObject summary)
{
    // The summary is taken by value, so the time is added to a copy only.
    summary.insert(QStringLiteral("ended"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    return QJsonDocument(summary).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

WatchedPort::WatchedPort(ports::PortInfo port, const WatchLog &log, const WatchTiming &timing, int downloadVerbosity,
                         bool json, QObject *parent)
    : QObject(parent), m_port(std::move(port)), m_log(log), m_timing(timing), m_downloadVerbosity(downloadVerbosity),
      m_json(json), m_backOff(timing.retry)
{
    m_next.setSingleShot(true);
    // The timer calls startDownload, not newTurn, so a retry keeps the grown back-off and the
    // no-answer note.
    connect(&m_next, &QTimer::timeout, this, &WatchedPort::startDownload);
}

void WatchedPort::appeared(const ports::PortInfo &port)
{
    m_present = true;
    // A running download keeps the name it started under; the new one is used from its next start.
    if (!downloading())
        m_port = port;
    // section() drops describe()'s first ", "-separated field; when there is only one field, the
    // line just says "found".
    const QString details = ports::describe(m_port).section(QStringLiteral(", "), 1);
    m_log.info(m_port.systemLocation, details.isEmpty() ? QStringLiteral("found") : QStringLiteral("found (%1)").arg(details));
    if (downloading())
        m_pluggedAnew = true;
    else
        newTurn();
}

void WatchedPort::gone()
{
    m_present = false;
    m_pluggedAnew = false;
    // Only the pending start is cancelled; a download that is running goes on.
    m_next.stop();
    m_log.info(m_port.systemLocation, QStringLiteral("gone"));
}

void WatchedPort::stop(int signalNumber)
{
    m_stopping = true;
    m_next.stop();
    if (m_download)
        m_download->passOn(signalNumber);
}

void WatchedPort::newTurn()
{
    // A new turn forgets earlier failures: the wait starts again at `retry` and a silent port may
    // be noted once more.
    m_backOff = m_timing.retry;
    m_noAnswerNoted = false;
    m_next.stop();
    startDownload();
}

void WatchedPort::startDownload()
{
    // After a stop, neither the timer nor a new turn starts anything.
    if (m_stopping)
        return;
    m_download = std::make_unique<DownloadProcess>(m_port.systemLocation, m_downloadVerbosity);
    connect(m_download.get(), &DownloadProcess::statusLine, this,
            [this](const QString &line) { m_log.always(m_port.systemLocation, line); });
    connect(m_download.get(), &DownloadProcess::ended, this, &WatchedPort::ended);
    m_download->start();
}

void WatchedPort::ended(const DownloadProcess::Ended &ended)
{
    // Kept until the next one ends: its signal is still being delivered.
    m_endedDownload = std::move(m_download);
    bool tryAgain = false;
    if (ended.summary.isEmpty())
        m_log.always(m_port.systemLocation, ended.failure);
    else
        tryAgain = report(ended.summary);
    // Emitted before the checks below, so a stop in progress hears of every end.
    emit downloadEnded();
    if (m_stopping || !m_present)
        return;
    if (m_pluggedAnew) {
        m_pluggedAnew = false;
        newTurn();
    } else if (tryAgain) {
        // The wait shown by report() is used first and then doubled: with retry 2000 and retryMax
        // 60000 the waits are 2, 4, 8, 16, 32 and then 60 s, because 64000 is capped.
        m_next.start(m_backOff);
        m_backOff = std::min(m_backOff * 2, m_timing.retryMax);
    } else if (m_timing.every) {
        m_next.start(*m_timing.every);
    }
}

bool WatchedPort::report(const QJsonObject &summary)
{
    const Outcome outcome = exchanges::outcomeFromKey(summary.value(QStringLiteral("outcome")).toString());
    const QString port = m_port.systemLocation;
    // During a stop, these outcomes are reported like any other instead of being retried.
    if (!m_stopping && (outcome == Outcome::PortNotOpened || outcome == Outcome::StillSending)) {
        m_log.always(port, QStringLiteral("%1; trying again in %2")
                               .arg(summary.value(QStringLiteral("outcomeText")).toString(), spokenWait(m_backOff)));
        return true;
    }
    // Any outcome that does not ask for a retry resets the back-off.
    m_backOff = m_timing.retry;
    if (outcome != Outcome::NoAnswer) {
        m_noAnswerNoted = false;
        // A download that ended with exit code 0 is reported only when not quiet; any other code
        // is always shown.
        if (summary.value(QStringLiteral("exitCode")).toInt() == 0)
            m_log.info(port, downloadLine(summary));
        else
            m_log.always(port, downloadLine(summary));
    } else if (!m_noAnswerNoted) {
        m_noAnswerNoted = true;
        m_log.always(port, QStringLiteral("nothing answered (no LoftReader on this port, or it is switched off); asked again %1")
                               .arg(m_timing.every ? QStringLiteral("every ") + spokenWait(*m_timing.every)
                                                   : QStringLiteral("when it is plugged in anew")));
    }
    // After the lines: a reader of both has the lines once it has the summary.
    if (m_json)
        TerminalOutput(STDOUT_FILENO).write(jsonLine(summary));
    return false;
}

} // namespace lmrk::cli
