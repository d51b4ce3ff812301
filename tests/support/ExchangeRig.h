#pragma once

#include "session/RunToEnd.h"
#include "ScriptedDevice.h"
#include "SimulatedInstrument.h"
#include "exchanges/DatalogDownload.h"
#include "exchanges/ExchangeHost.h"
#include "link/HandheldLink.h"
#include "link/IoDeviceLine.h"
#include "link/LineTimes.h"
#include "settings/Settings.h"
#include "store/LogStore.h"

#include <QStringList>
#include <memory>

// An exchange host with no window: it records what an exchange did to it, the list
// procedures included.
class RecordingHost : public lmrk::exchanges::ExchangeHost, public lmrk::exchanges::DataLists
{
public:
    void ScrollStatus() override { scrolledTo = int(status.size()) - 1; }
    void ClearStatus() override
    {
        status.clear();
        kinds.clear();
    }
    void Start_New_Data() override
    {
        listCalls << QStringLiteral("Start_New_Data");
        ClearStatus();
    }
    void Update_Datalogs() override { listCalls << QStringLiteral("Update_Datalogs"); }
    void showSerial(const QString &text) override { serial = text; }
    void setProgressMax(int maximum, lmrk::exchanges::ProgressUnit) override { progressMax = maximum; }
    void setProgressValue(int value) override { progress = value; }
    void advanceProgress() override { ++progress; }
    void putOnClipboard(const QString &text) override { clipboard = text; }

    // The status lines that came with the given kind.
    QStringList linesOf(lmrk::link::StatusKind kind) const
    {
        QStringList out;
        for (qsizetype i = 0; i < status.size(); ++i)
            if (kinds.at(i) == kind)
                out << status.at(i);
        return out;
    }

    QStringList status;
    QList<lmrk::link::StatusKind> kinds; // of each status line
    int scrolledTo = -1;
    QStringList listCalls;
    QString serial = QStringLiteral("(not shown)");
    int progressMax = 0;
    int progress = 0;
    QString clipboard;

protected:
    void addStatusLine(const QString &line, lmrk::link::StatusKind kind) override
    {
        status << line;
        kinds << kind;
    }
};

// One download against a simulated LoftReader over a real pseudo-terminal, with the
// recording host in place of the window; the link waits the times of the user's settings.
struct ExchangeRig
{
    explicit ExchangeRig(SimScenario scenario) : sim(std::make_unique<SimulatedInstrument>(std::move(scenario)))
    {
        lmrk::link::PortSetting port;
        port.device = sim->devicePath();
        port.times = lmrk::link::loadLineTimes(lmrk::settings::UserSettings());
        link.setPort(port);
    }

    lmrk::exchanges::DownloadRecord download()
    {
        return lmrk::session::runToEnd(lmrk::exchanges::readDatalogs(store, link, host, host));
    }

    RecordingHost host;
    lmrk::store::LogStore store;
    std::unique_ptr<SimulatedInstrument> sim;
    lmrk::link::HandheldLink link{host};
};

// One download against a scripted device in place of the port, with the recording host in
// place of the window; the link waits `times` (milliseconds, so that time-outs cost little).
struct ScriptedRig
{
    explicit ScriptedRig(QList<ScriptedAnswer> script, lmrk::link::LineTimes times = quickTimes())
    {
        auto owned = std::make_unique<ScriptedDevice>(std::move(script));
        device = owned.get();
        lmrk::link::PortSetting port;
        port.device = QStringLiteral("scripted");
        port.times = times;
        link.setPort(port);
        link.setDevice(std::make_unique<lmrk::link::IoDeviceLine>(std::move(owned)));
    }

    // A reply that has not ended within 30 ms is a time-out; a line silent for 10 ms is clean.
    static lmrk::link::LineTimes quickTimes()
    {
        lmrk::link::LineTimes times;
        times.reply = std::chrono::milliseconds(30);
        times.quiet = std::chrono::milliseconds(10);
        times.quietBound = std::chrono::milliseconds(200);
        times.commandPause = std::chrono::milliseconds(1);
        times.datePause = std::chrono::milliseconds(1);
        return times;
    }

    lmrk::exchanges::DownloadRecord download()
    {
        return lmrk::session::runToEnd(lmrk::exchanges::readDatalogs(store, link, host, host));
    }

    RecordingHost host;
    lmrk::store::LogStore store;
    lmrk::link::HandheldLink link{host};
    ScriptedDevice *device = nullptr; // the link's
};
