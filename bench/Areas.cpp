/*
 * Holds the table of benchmark areas, which the runner of `all` and the command-line lookup both
 * draw on. Each row gives the area's name, the placeholder for its argument in the usage text, the
 * arguments `all` runs it with, the function to run and a description. The order of the rows is
 * both the order `all` runs them in and the order the usage text lists them in. Areas that take no
 * argument wrap their function in a lambda that ignores the int.
 */
#include "Areas.h"

namespace lmrk::bench {

const QList<Area> &areas()
{
    // Built once on first call. Because it is a function-local static, references and pointers
    // into it stay valid until the program ends.
    static const QList<Area> table{
        {QStringLiteral("full"), {}, {}, [](int) { return benchFullInstrument(); },
         QStringLiteral("a full instrument through the window, with and without the archive, beside raw captures")},
        {QStringLiteral("window"), {}, {}, [](int) { return benchWindow(); },
         QStringLiteral("full downloads back to back: how late the clock ticks and clicks are handled")},
        {QStringLiteral("linespeed"), QStringLiteral("BURST"), {QStringLiteral("16"), QStringLiteral("1")}, benchLineSpeed,
         QStringLiteral("the window at 9600 baud, BURST bytes at a time: wall against the line's time, CPU")},
        {QStringLiteral("cli-full"), {}, {}, [](int) { return benchCliFull(); },
         QStringLiteral("lmrk-cli download of a full instrument beside raw captures; with the archive, with the journal")},
        {QStringLiteral("cli-linespeed"), {}, {}, [](int) { return benchCliLineSpeed(); },
         QStringLiteral("lmrk-cli download at 9600 baud in 16-byte bursts: wall against the line's time, CPU")},
        {QStringLiteral("cli-interrupt"), {}, {}, [](int) { return benchCliInterrupt(); },
         QStringLiteral("Ctrl-C to lmrk-cli in mid-listing: how soon it has saved what arrived and ended")},
        {QStringLiteral("waiting"), {}, {}, [](int) { return benchWaiting(); },
         QStringLiteral("10 s of reads on a silent instrument: CPU")},
        {QStringLiteral("reports"), QStringLiteral("ENTRIES"), {QStringLiteral("100000"), QStringLiteral("1000000")}, benchReports,
         QStringLiteral("Copy All Logs and the saved file of ENTRIES entries beside plain writes")},
        {QStringLiteral("formats"), {}, {}, [](int) { return benchFormats(); },
         QStringLiteral("a million entries exported to CSV and opened again, from the CSV and a saved file")},
        {QStringLiteral("plot"), {}, {}, [](int) { return benchPlot(); },
         QStringLiteral("Plot Current Log of 32,700 entries, and 10 such logs with limits, until the chart is first drawn")},
        {QStringLiteral("liveplot"), {}, {}, [](int) { return benchLivePlot(); },
         QStringLiteral("the plot following a download at 9600 baud: the CPU it adds; a redraw of a log of 32,700 entries")},
        {QStringLiteral("stats"), {}, {}, [](int) { return benchStatistics(); },
         QStringLiteral("the statistics of a log of 1,000,000 entries against limits, and of 100 files")},
        {QStringLiteral("archive"), {}, {}, [](int) { return benchArchive(); },
         QStringLiteral("a full download stored in SQLite beside a plain insert, and opened back into the window")},
        {QStringLiteral("archive-browser"), {}, {}, [](int) { return benchArchiveBrowser(); },
         QStringLiteral("the browser over 1,000 downloads; its look for changes over 10,000 on SQLite and PostgreSQL")},
        {QStringLiteral("history"), {}, {}, [](int) { return benchHistory(); },
         QStringLiteral("an instrument's history out of 100 downloads on SQLite and PostgreSQL; the PDF report of 32,700 entries")},
        {QStringLiteral("archive-sync"), {}, {}, [](int) { return benchArchiveSync(); },
         QStringLiteral("lmrk-cli archive sync of 100 downloads that wait in their journals")},
        {QStringLiteral("archive-postgres"), {}, {}, [](int) { return benchArchivePostgres(); },
         QStringLiteral("a team archive on PostgreSQL holding 10,000 downloads: store, first screen, open")},
        {QStringLiteral("archive-migrate"), {}, {}, [](int) { return benchArchiveMigration(); },
         QStringLiteral("an archive of the previous version with 10,000 downloads migrated, on SQLite and PostgreSQL")},
        {QStringLiteral("archive-check"), {}, {}, [](int) { return benchArchiveCheck(); },
         QStringLiteral("archive check of 10,000 downloads of 300 entries on SQLite, each rebuilt and held against its rows")},
        {QStringLiteral("journal"), {}, {}, [](int) { return benchJournal(); },
         QStringLiteral("a full download with and without its journal; 100 journals read back")},
        {QStringLiteral("watch"), QStringLiteral("SECONDS"), {QStringLiteral("60")}, benchWatch,
         QStringLiteral("lmrk-cli watch over 4 ports: CPU idle for SECONDS, plugged in to asked, stop to exit")},
    };
    return table;
}

// A linear, case-sensitive match on the name. It returns nullptr for an unknown name, and the
// first row wins if two names were ever the same.
const Area *findArea(const QString &name)
{
    for (const Area &area : areas()) {
        if (area.name == name)
            return &area;
    }
    return nullptr;
}

QString usageText()
{
    // The call is padded on the right to 18 characters so the descriptions line up in one column.
    const auto line = [](const QString &call, const QString &description) {
        return QStringLiteral("  %1  %2\n").arg(call, -18).arg(description);
    };
    QString text = QStringLiteral("usage: lmrk-bench AREA [ARGUMENT]\n       lmrk-bench all RESULTS.json\n\n");
    // trimmed() drops the space left when there is no argument: "full" rather than "full ", but
    // "linespeed BURST" keeps its space.
    for (const Area &area : areas())
        text += line((area.name + QLatin1Char(' ') + area.argument).trimmed(), area.description);
    // `all` is not a row of the table, so it gets its own line, after every area.
    text += line(QStringLiteral("all RESULTS.json"), QStringLiteral("every area above in turn: a table, and the figures in RESULTS.json"));
    return text;
}

} // namespace lmrk::bench
