#pragma once

#include "Listing.h"
#include "SimulatedInstrument.h"
#include "WindowRig.h"
#include "archive/Archive.h"
#include "archive/ArchiveSettings.h"

#include <QFile>
#include <QPushButton>
#include <algorithm>

// The window on COM1, with a simulated LoftReader on the other end of a real
// pseudo-terminal.
struct DownloadRig
{
    explicit DownloadRig(TempSettings &settings, SimScenario scenario) : sim(mappedToCom1(settings, std::move(scenario))) {}

    // The instrument, mapped to COM1 before the window reads the port setting.
    static std::unique_ptr<SimulatedInstrument> mappedToCom1(TempSettings &settings, SimScenario scenario)
    {
        auto instrument = std::make_unique<SimulatedInstrument>(std::move(scenario));
        settings.mapCom(1, instrument->devicePath());
        return instrument;
    }

    // Clicks "Read Datalog(s)"; the whole download runs inside the click. What the status
    // list and the progress bar still wait to show is shown before it returns.
    QStringList download()
    {
        rig->b_readDatalog->click();
        rig->ProgressBar1->flush();
        return status();
    }

    QStringList status() { return WindowRig::lines(rig->List1); }

    // The line the window ends with when the archive of the user's settings kept the
    // download stored last.
    static QString archivedLine()
    {
        const QList<lmrk::archive::DownloadSummary> stored
            = lmrk::archive::Archive(lmrk::archive::ArchiveSettings::fromUserSettings()).downloads();
        const auto newest = std::max_element(stored.cbegin(), stored.cend(), [](const auto &a, const auto &b) { return a.id < b.id; });
        return newest == stored.cend() ? QString() : QStringLiteral("Archived as download %1").arg(newest->id);
    }

    std::unique_ptr<SimulatedInstrument> sim;
    WindowRig rig;
};

// A listing shipped with the simulator, byte for byte.
inline QByteArray scenarioFile(const QString &name)
{
    QFile file(QStringLiteral(LMRK_SCENARIOS "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing scenario %s", qPrintable(name));
    return file.readAll();
}

inline SimScenario unpaced(const QByteArray &listing)
{
    SimScenario scenario;
    scenario.listing = listing;
    scenario.paced = false;
    return scenario;
}
