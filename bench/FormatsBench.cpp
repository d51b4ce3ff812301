/*
 * Fills the window's store with a million entries in 100 files and times the CSV export through
 * the menu action. It compares that with a plain write of the same bytes. It then saves the store
 * as a datalog file and times Open on that file and on the CSV. Each opened store is compared with
 * a copy taken before the export. The area also reports peak memory and whether every entry came
 * back with no messages.
 */
#include "Areas.h"
#include "BenchServices.h"
#include "Figures.h"
#include "ResourceUse.h"
#include "SameLogs.h"
#include "SampleData.h"
#include "SavedFiles.h"
#include "exchange_formats/SavedDatalogFile.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace lmrk::bench {

// A million entries exported to CSV and opened again, from a saved file and from the CSV,
// through the window's menu commands.
int benchFormats()
{
    constexpr int entries = 1000000;
    BenchServices b;
    window::LMRK window(b.forWindow());
    fillStore(window.store(), 100, entries, true);
    // This copy is the reference for both comparisons, since each Open replaces the window's
    // store.
    const store::LogStore original = window.store();
    QTemporaryDir dir;

    // The scripted dialog answers the export's save prompt with this path; the CSV is later
    // reopened from the same path.
    b.dialogs.saveAnswer = dir.filePath(QStringLiteral("logs.csv"));
    QElapsedTimer timer;
    timer.start();
    window.exportCsvAction()->trigger();
    const double exported = timer.nsecsElapsed() / 1e9;
    const QByteArray csv = fileBytes(b.dialogs.saveAnswer);
    const double reference = plainWriteSeconds(csv, dir.filePath(QStringLiteral("plain.csv")));
    emitBelow(QStringLiteral("formats: CSV export, 1000000 entries"), exported, QStringLiteral("s"), 1);
    emitFigure({QStringLiteral("formats: plain write of the same bytes"), reference, QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("formats: CSV export / plain write"), exported / reference, QStringLiteral("x"), QString(), true});

    const QString saved = dir.filePath(QStringLiteral("logs.txt"));
    exchange_formats::saveDatalogFile(saved, original, b.clock.now(), QStringLiteral(":"));
    // Each call sets the open dialog's answer first, so the next Open loads the given path into
    // the same window.
    const auto timedOpen = [&](const QString &path) {
        b.dialogs.openAnswer = path;
        QElapsedTimer openTimer;
        openTimer.start();
        window.openAction()->trigger();
        return openTimer.nsecsElapsed() / 1e9;
    };
    const double openedSaved = timedOpen(saved);
    const bool savedSame = logsDifference(window.store(), original, true).isEmpty();
    const double openedCsv = timedOpen(b.dialogs.saveAnswer);
    const bool csvSame = logsDifference(window.store(), original).isEmpty();
    emitBelow(QStringLiteral("formats: Open of a saved file, 1000000 entries"), openedSaved, QStringLiteral("s"), 1);
    emitFigure({QStringLiteral("formats: Open of the CSV, 1000000 entries"), openedCsv, QStringLiteral("s"), QString(), true});
    emitFigure({QStringLiteral("formats: peak resident memory"), peakMegabytes(), QStringLiteral("MB"), QString(), true});
    // One line per entry plus one more, so 1,000,001 newlines.
    const bool complete = savedSame && csvSame && b.dialogs.messages.isEmpty() && csv.count('\n') == entries + 1;
    emitFigure({QStringLiteral("formats: every entry written and read back"), double(complete), QString(), QStringLiteral("1"), complete});
    return 0;
}

} // namespace lmrk::bench
