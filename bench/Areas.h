#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lmrk::bench {

// One area of the bench: what `lmrk-bench NAME [ARGUMENT]` measures, run in a process of
// its own (so that peak memory is its own). The usage text, the dispatch and `all` are
// all made from areas().
struct Area
{
    QString name;
    QString argument;   // what its one whole-number argument is, e.g. "BURST"; empty for none
    QStringList inAll;  // the arguments `all` runs it with, once each; empty: once without
    int (*run)(int argument);
    QString description;
};

const QList<Area> &areas();

// The area named `name`, or null.
const Area *findArea(const QString &name);

QString usageText();

// Each area runs against lmrk-sim, lmrk-cli or a PostgreSQL server of its own, prints
// its figures (Figures.h) and returns 0, or throws BenchFailure.
int benchFullInstrument();
int benchWindow();
int benchLineSpeed(int burst);
int benchCliFull();
int benchCliLineSpeed();
int benchCliInterrupt();
int benchWaiting();
int benchReports(int entries);
int benchFormats();
int benchPlot();
int benchLivePlot();
int benchStatistics();
int benchArchive();
int benchArchiveBrowser();
int benchArchiveSync();
int benchArchivePostgres();
int benchArchiveMigration();
int benchArchiveCheck();
int benchJournal();
int benchHistory();
int benchWatch(int seconds);

} // namespace lmrk::bench
