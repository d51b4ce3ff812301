#pragma once

#include "TerminalOutput.h"
#include "exchanges/ExchangeHost.h"
#include "exchanges/RateLimiter.h"
#include "exchanges/TransferEstimate.h"

#include <QElapsedTimer>

namespace lmrk::cli {

// The download's front end on standard error. Status lines are shown as they come (at
// most 100 ms late, in batches, so a fast listing costs few writes). While a listing
// runs, a terminal gets one progress line, "1,234 of 32,700 lines, 36 lines/s, about
// 13 min left", redrawn in place at most ten times a second below the status lines and
// never wider than the terminal is at each redraw (fittedLine); a pipe or a file gets that
// line on a line of its own every few seconds.
// What is shown depends on the verbosity: by default the serial number, the progress,
// the status lines of the failure kind and the summary; with -v (1) every status line,
// the listing's included; quiet (-1) only the failures and the messages of lmrk-cli.
class TerminalHost : public exchanges::ExchangeHost
{
public:
    static constexpr int kRedrawMs = 100;
    static constexpr int kPlainProgressMs = 3000;

    TerminalHost(const TerminalOutput &output, int verbosity);

    void ScrollStatus() override {}
    void ClearStatus() override {}
    void showSerial(const QString &serial) override;
    void setProgressMax(int maximum, exchanges::ProgressUnit unit) override;
    void setProgressValue(int value) override;
    void advanceProgress() override;
    void putOnClipboard(const QString &text) override { m_clipboard = text; }
    QString failureText(const text::Failure &failure) const override;
    QString filesDownloadedLine(int files) const override;

    // A message of lmrk-cli's own, "lmrk-cli: " + text; shown at once, also when quiet.
    void message(const QString &text);

    // A line of the summary of the run; shown unless quiet.
    void summary(const QString &line);

    // Shows what waits now.
    void flush();

    // The download is over: what waits is shown and the progress line goes.
    void endTransfer();

    // What the download put on the clipboard (the debug report); empty when nothing.
    const QString &clipboard() const { return m_clipboard; }

protected:
    void addStatusLine(const QString &line, link::StatusKind kind) override;

private:
    void show();
    void queue(const QString &line);
    QStringList progressParts() const;

    const TerminalOutput &m_output;
    int m_verbosity;
    exchanges::RateLimiter m_show;
    QByteArray m_waiting;
    exchanges::TransferEstimate m_estimate;
    int m_done = 0;
    QElapsedTimer m_sinceStart;       // valid while a listing runs
    QElapsedTimer m_sincePlainLine;
    bool m_progressShown = false;
    QString m_clipboard;
};

// Status lines, each as it comes (the clock sync's few replies), or none.
class StatusPrinter : public link::StatusList
{
public:
    StatusPrinter(const TerminalOutput &output, bool shown) : m_output(output), m_shown(shown) {}

    void ScrollStatus() override {}
    void ClearStatus() override {}

protected:
    void addStatusLine(const QString &line, link::StatusKind) override
    {
        if (m_shown)
            m_output.write(TerminalOutput::lineBytes(line));
    }

private:
    const TerminalOutput &m_output;
    bool m_shown;
};

} // namespace lmrk::cli
