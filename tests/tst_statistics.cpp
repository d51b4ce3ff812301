/*
 * Tests the per-file statistics of a log: entry counts, time span, extremes, mean, sample standard
 * deviation, and readings and time outside the limits. It also covers how these figures are
 * written as tab text and table cells in a given locale, how limits follow from archive changes
 * and from settings-file keys, and the statistics window reached from the main window's Data menu.
 * Logs are built in memory with addFile or downloaded through ExchangeRig. logStatistics or
 * downloadStatistics turn them into figures, and statisticsTabText and statisticsCells render
 * those. Window tests drive WindowRig, whose scripted dialogs supply answers and record prompts
 * and messages, and they must call awaitArchiveWork before looking at a window opened by the
 * statistics action. init clears the settings before each test, and cleanup puts the default
 * locale back to C.
 */
#include "DownloadRig.h"
#include "ExchangeRig.h"
#include "WindowRig.h"
#include "drawing/PlotPoints.h"
#include "reports/LogReports.h"
#include "analysis/LimitSettings.h"
#include "archive/TeamLimits.h"
#include "exchanges/Provenance.h"
#include "analysis/LogStatistics.h"
#include "analysis/StatisticsText.h"
#include "settings/Settings.h"
#include "store/LogStore.h"
#include "window/StatisticsTable.h"
#include "window/StatisticsWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSysInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>

#include <QTest>
#include <cmath>

using lmrk::analysis::FileStatistics;
using lmrk::analysis::Limits;
using lmrk::analysis::SettingsFileLimits;
using lmrk::archive::LimitsChange;
using lmrk::archive::LimitsInForce;
using lmrk::analysis::LogMoment;
using lmrk::analysis::LogStatistics;
using lmrk::settings::UserSettings;
using lmrk::store::LogEntry;
using lmrk::store::LogFile;
using lmrk::store::LogStore;
using lmrk::window::StatisticsWindow;

// Declared as a metatype so that Limits can be a QTest data column and be compared with QTEST.
Q_DECLARE_METATYPE(lmrk::analysis::Limits)

namespace {

// Adds a file to `store` whose entries are written "hh:mm reading; ...", "?" for a
// reading that could not be read.
LogFile &addFile(LogStore &store, qint16 number, const QString &date, const QString &entries)
{
    // The file is added before its entries, the order in which a download meets them.
    LogFile &file = store.addFile();
    file.FileNr = number;
    file.LoggedOn = date;
    for (const QString &item : entries.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Only the first two space-separated fields are used, as stamp then reading; a missing
        // field gives an empty string through value().
        const QStringList parts = item.trimmed().split(QLatin1Char(' '));
        LogEntry &entry = store.addEntry();
        entry.Nr = qint16(store.EntryCounter());
        entry.Stamp = parts.value(0);
        // "?" marks the entry unreadable and stores reading 0. Any other text goes through
        // toFloat, which gives 0 for a non-number, but the entry stays readable.
        entry.readingUnreadable = parts.value(1) == QLatin1String("?");
        entry.Reading = entry.readingUnreadable ? 0 : parts.value(1).toFloat();
    }
    return file;
}

// A moment as the rows below write it: the local time, else the stamp as received.
QString written(const std::optional<LogMoment> &at)
{
    // No moment writes as an empty string, matching the empty cells in the rows. A moment without
    // a local time, as in a log whose date cannot be read, is written as its raw stamp, such as
    // "08:00".
    if (!at)
        return {};
    return at->local ? at->local->toString(QStringLiteral("yyyy-MM-ddTHH:mm")) : at->stamp;
}

QString written(const std::optional<lmrk::analysis::Extreme> &e)
{
    // Written as reading@entry number, for example "3.5@1". Ten significant digits keep 1000001
    // whole where the default six would give "1e+06".
    return e ? QString::number(e->reading, 'g', 10) + QLatin1Char('@') + QString::number(e->at.entry) : QString();
}

qint64 orMinusOne(const std::optional<qint64> &value)
{
    // An absent value becomes -1, so optional durations fit a qint64 column.
    return value.value_or(-1);
}

Limits limits(double lower, double upper)
{
    // NaN stands for no limit on that side, so limits(none, 2.5) has only an upper limit.
    return {std::isnan(lower) ? std::nullopt : std::optional(lower), std::isnan(upper) ? std::nullopt : std::optional(upper)};
}

// The NaN written in rows for a missing limit, mean or standard deviation; it is tested only with
// isnan, since NaN never equals itself.
const double none = std::nan("");

} // namespace

class StatisticsTest : public QObject
{
    Q_OBJECT

    TempSettings m_settings;

private slots:
    void init() { m_settings.clear(); }
    // Restored after every test, because statisticsWindow sets a German default locale that would
    // otherwise change number text in later tests.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void statistics_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("entries");
        QTest::addColumn<Limits>("limits");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("unreadable");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("stddev");
        QTest::addColumn<int>("below");
        QTest::addColumn<int>("above");
        // The duration, outside and longest columns use -1 for unknown or absent. longestFrom is
        // the entry number where the longest excursion starts, or 0 for none.
        QTest::addColumn<qint64>("outside");
        QTest::addColumn<qint64>("longest");
        QTest::addColumn<int>("longestFrom");

        const QString day = QStringLiteral("05/01/2026");
        QTest::newRow("empty log") << day << QString() << Limits{} << 0 << 0 << QString() << QString() << qint64(-1)
                                   << QString() << QString() << none << none << 0 << 0 << qint64(-1) << qint64(-1) << 0;
        // A single reading has a mean but no standard deviation, because the spread is the sample
        // one with n-1 in its divisor.
        QTest::newRow("one entry") << day << "10:15 3.5" << Limits{} << 1 << 0 << "2026-01-05T10:15"
                                   << "2026-01-05T10:15" << qint64(0) << "3.5@1" << "3.5@1" << 3.5 << none << 0 << 0
                                   << qint64(-1) << qint64(-1) << 0;
        // Unreadable readings count as entries and set first and last, but min, max, mean and
        // spread use only 2 and 4: mean 3, and sqrt((1+1)/(2-1)) = sqrt(2).
        QTest::newRow("unreadable readings")
            << day << "08:00 ?; 08:10 2; 08:20 ?; 08:30 4" << Limits{} << 4 << 2 << "2026-01-05T08:00"
            << "2026-01-05T08:30" << qint64(1800) << "2@2" << "4@4" << 3.0 << std::sqrt(2.0) << 0 << 0 << qint64(-1)
            << qint64(-1) << 0;
        // With limits set but nothing readable, the time outside is 0 rather than unknown, and
        // there is no longest excursion.
        QTest::newRow("only unreadable readings")
            << day << "08:00 ?; 08:10 ?" << limits(1, 2) << 2 << 2 << "2026-01-05T08:00" << "2026-01-05T08:10"
            << qint64(600) << QString() << QString() << none << none << 0 << 0 << qint64(0) << qint64(-1) << 0;
        // The values 5, 1, 5, 1, 3 deviate from 3 by 2, -2, 2, -2 and 0; the squares sum to 16,
        // and 16/4 gives a spread of 2.
        QTest::newRow("repeated extremes: the first is named")
            << day << "08:00 5; 08:01 1; 08:02 5; 08:03 1; 08:04 3" << Limits{} << 5 << 0 << "2026-01-05T08:00"
            << "2026-01-05T08:04" << qint64(240) << "1@2" << "5@1" << 3.0 << 2.0 << 0 << 0 << qint64(-1) << qint64(-1) << 0;
        // A stamp earlier than the one before it rolls over to the next day, so 23:50 to 00:20 is
        // 1800 s. Readings 3 and 4 are above 2.5, and the excursion from entry 3 at 00:05 runs to
        // the last entry at 00:20: 900 s.
        QTest::newRow("across midnight, ending above")
            << "31/12/2025" << "23:50 1; 23:58 2; 00:05 3; 00:20 4" << limits(none, 2.5) << 4 << 0 << "2025-12-31T23:50"
            << "2026-01-01T00:20" << qint64(1800) << "1@1" << "4@4" << 2.5 << 1.2909944487358056 << 0 << 2
            << qint64(900) << qint64(900) << 3;
        // 10:10-10:20 below, then a reading on the lower limit; 10:30-10:40 above, then one
        // on the upper limit; 10:50-11:30 above.
        QTest::newRow("limits crossed and touched")
            << day << "10:00 5; 10:10 1; 10:20 2; 10:30 9; 10:40 8; 10:50 9; 11:00 10; 11:30 5" << limits(2, 8) << 8 << 0
            << "2026-01-05T10:00" << "2026-01-05T11:30" << qint64(5400) << "1@2" << "10@7" << 6.125 << 3.399054490379851
            << 1 << 3 << qint64(3600) << qint64(2400) << 6;
        // The lower limit is 0. The excursions below it run from 09:00 to 09:05 and from 09:10 to
        // 09:15, 300 s each, plus a zero-length one at the end; the tie goes to entry 1.
        QTest::newRow("equal excursions: the first is the longest")
            << day << "09:00 -1; 09:05 1; 09:10 -2; 09:15 3; 09:20 -3" << limits(0, none) << 5 << 0 << "2026-01-05T09:00"
            << "2026-01-05T09:20" << qint64(1200) << "-3@5" << "3@4" << -0.4 << 2.4083189157584592 << 3 << 0
            << qint64(600) << qint64(300) << 1;
        // The unreadable entry neither ends the excursion nor counts as above. The excursion runs
        // from entry 1 at 08:00 to the reading 1 at 08:30, 1800 s, and the mean is (9+9+1)/3.
        QTest::newRow("an unreadable reading inside an excursion")
            << day << "08:00 9; 08:10 ?; 08:20 9; 08:30 1" << limits(none, 5) << 4 << 1 << "2026-01-05T08:00"
            << "2026-01-05T08:30" << qint64(1800) << "1@4" << "9@1" << 19.0 / 3 << 4.618802153517007 << 0 << 2
            << qint64(1800) << qint64(1800) << 1;
        // Readings exactly on both limits give no excursion, yet the time outside is a known 0.
        QTest::newRow("limits never reached")
            << day << "08:00 3; 08:10 4" << limits(3, 4) << 2 << 0 << "2026-01-05T08:00" << "2026-01-05T08:10"
            << qint64(600) << "3@1" << "4@2" << 3.5 << std::sqrt(0.5) << 0 << 0 << qint64(0) << qint64(-1) << 0;
        // Without a date, the first and last moments keep their raw stamps and every duration is
        // unknown, even though one reading is counted above.
        QTest::newRow("no date: stamps as received, time outside unknown")
            << "--/--/----" << "08:00 1; 09:00 5" << limits(none, 2) << 2 << 0 << "08:00" << "09:00" << qint64(-1)
            << "1@1" << "5@2" << 3.0 << std::sqrt(8.0) << 0 << 1 << qint64(-1) << qint64(-1) << 0;
        // The excursion from 08:00 ends at a stamp that cannot be read as a time, so the time
        // outside is unknown while the count above stays 2. The file's duration is still known
        // from its first and last stamps.
        QTest::newRow("an excursion ending at an unreadable stamp")
            << day << "08:00 5; xx:yy 1; 08:20 5" << limits(none, 4) << 3 << 0 << "2026-01-05T08:00"
            << "2026-01-05T08:20" << qint64(1200) << "1@2" << "5@1" << 11.0 / 3 << std::sqrt(16.0 / 3) << 0 << 2
            << qint64(-1) << qint64(-1) << 0;
        // Far from zero, the sum of squares would lose the spread; the updates keep it.
        QTest::newRow("readings far from zero")
            << day << "08:00 1000001; 08:01 1000002; 08:02 1000003" << Limits{} << 3 << 0 << "2026-01-05T08:00"
            << "2026-01-05T08:02" << qint64(120) << "1000001@1" << "1000003@3" << 1000002.0 << 1.0 << 0 << 0
            << qint64(-1) << qint64(-1) << 0;
    }

    void statistics()
    {
        QFETCH(QString, date);
        QFETCH(QString, entries);
        QFETCH(Limits, limits);
        LogStore store;
        const LogFile &file = addFile(store, 7, date, entries);
        // The second argument follows the file's index in LogFiles: the other calls pass 0 with
        // LogFiles[0] and 1 with LogFiles[1].
        const LogStatistics s = lmrk::analysis::logStatistics(file, 1, limits);

        QTEST(int(s.entries), "count");
        QTEST(int(s.unreadable), "unreadable");
        QTEST(written(s.first), "first");
        QTEST(written(s.last), "last");
        QTEST(orMinusOne(s.durationSeconds), "duration");
        QTEST(written(s.min), "min");
        QTEST(written(s.max), "max");
        QFETCH(double, mean);
        QFETCH(double, stddev);
        // Presence is checked first, so an absent mean matches only a NaN row. The tolerance then
        // scales with the size, for example about 1e-3 for the mean 1000002.
        QCOMPARE(s.mean.has_value(), !std::isnan(mean));
        if (s.mean)
            QVERIFY2(std::abs(*s.mean - mean) < 1e-9 * std::max(1.0, std::abs(mean)), qPrintable(QString::number(*s.mean)));
        QCOMPARE(s.stddev.has_value(), !std::isnan(stddev));
        if (s.stddev)
            QVERIFY2(std::abs(*s.stddev - stddev) < 1e-9, qPrintable(QString::number(*s.stddev, 'g', 17)));
        QCOMPARE(s.limits, limits);
        QTEST(int(s.outside.below), "below");
        QTEST(int(s.outside.above), "above");
        QTEST(orMinusOne(s.outside.secondsOutside), "outside");
        QTEST(orMinusOne(s.outside.longestExcursionSeconds), "longest");
        QTEST(s.outside.longestExcursionFrom ? int(s.outside.longestExcursionFrom->entry) : 0, "longestFrom");
    }

    // The entries before the first file header have no date, whatever the file holds.
    void entriesBeforeTheFirstFileHaveNoDate()
    {
        LogStore store;
        // The date is set on purpose; the statistics must still give the first moment as the raw
        // stamp and no duration.
        store.LogFiles[0].LoggedOn = QStringLiteral("05/01/2026");
        store.addEntry().Stamp = QStringLiteral("08:00");
        const LogStatistics s = lmrk::analysis::logStatistics(store.LogFiles[0], 0, Limits{});
        QCOMPARE(written(s.first), QStringLiteral("08:00"));
        QVERIFY(!s.durationSeconds);
    }

    void tabTextOfADownload()
    {
        LogStore store;
        // The span 23:30 to 00:45 of the next day gives "1 h 15 min". The excursion below 0 starts
        // at 00:15 and runs to the unreadable last entry at 00:45, giving "30 min".
        addFile(store, 3, QStringLiteral("05/01/2026"), QStringLiteral("23:30 1.5; 00:15 -2.25; 00:45 ?"));
        // The tab inside this date comes out as a space in the text, so a cell can never add a
        // column.
        addFile(store, 4, QStringLiteral("06/01/2026\t"), QString());
        addFile(store, 5, QStringLiteral("bad date"), QStringLiteral("07:00 4"));
        const QList<FileStatistics> files = lmrk::analysis::downloadStatistics(store, limits(0, none));
        QCOMPARE(files.size(), 3);
        const QString header = QStringLiteral("File\tNumber\tDate\tEntries\tUnreadable\tFirst\tLast\tDuration\tMin\tMin at\tMax\t"
                                              "Max at\tMean\tStd dev\tLower limit\tUpper limit\tBelow\tAbove\tTime outside\t"
                                              "Longest excursion\r\n");
        // The mean -0.375 and the spread 2.6516504 of 1.5 and -2.25, with a digit more than
        // the three of -2.25; the excursion from 00:15 to the end.
        const QString first = QStringLiteral("1\t3\t05/01/2026\t3\t1\t2026-01-05 23:30\t2026-01-06 00:45\t1 h 15 min\t-2.25\t"
                                             "2026-01-06 00:15\t1.5\t2026-01-05 23:30\t-0.375\t2.652\t0\t\t1\t0\t30 min\t30 min\r\n");
        // An empty file still shows its lower limit "0", counts of 0 and "0 min" outside. There is
        // no longest excursion, so the last cell is empty.
        const QString second = QStringLiteral("2\t4\t06/01/2026 \t0\t0\t\t\t\t\t\t\t\t\t\t0\t\t0\t0\t0 min\t\r\n");
        // With an unreadable date, the stamps stay raw and the duration cell is empty.
        const QString third = QStringLiteral("3\t5\tbad date\t1\t0\t07:00\t07:00\t\t4\t07:00\t4\t07:00\t4\t\t0\t\t0\t0\t0 min\t\r\n");
        QCOMPARE(lmrk::analysis::statisticsTabText(files, QLocale::c()), header + first + second + third);
        // In the German locale only the decimal point changes to a comma, and only the first row
        // holds decimals; dates use '-' and ':', so they are unaffected.
        QCOMPARE(lmrk::analysis::statisticsTabText(files, QLocale(QLocale::German, QLocale::Germany)),
                 header + QString(first).replace(QLatin1Char('.'), QLatin1Char(',')) + second + third);
    }

    // Durations read with their units; mean and standard deviation show one significant
    // digit more than the log's readings do, however many the computation gives.
    void figuresReadAtAGlance_data()
    {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("mean");
        QTest::addColumn<QString>("stddev");
        // Three significant digits in the readings give four in the mean and the spread: 94.17 and
        // 1.528. Whole readings such as 10 and 12 have two, so the mean 12.3 and the spread 2.52
        // have three.
        QTest::newRow("readings of one decimal")
            << "08:00 94.5; 12:00 95.5; 16:19 92.5" << "8 h 19 min" << "94.17" << "1.528";
        QTest::newRow("readings of two decimals")
            << "08:00 94.25; 08:40 95.5; 08:41 97.75" << "41 min" << "95.833" << "1.7736";
        QTest::newRow("whole readings") << "23:00 10; 00:05 12; 00:10 15" << "1 h 10 min" << "12.3" << "2.52";
        QTest::newRow("one reading") << "07:00 4" << "0 min" << "4" << "";
        // The stamps wrap to the next day twice, at 01:00 and again at 23:30, so 22:00 on the
        // first day to 23:30 on the second is 25 h 30 min.
        QTest::newRow("across two days") << "22:00 1; 23:00 2; 01:00 3; 23:30 4" << "25 h 30 min" << "2.5" << "1.3";
    }
    void figuresReadAtAGlance()
    {
        QFETCH(QString, entries);
        LogStore store;
        addFile(store, 1, QStringLiteral("05.03.2006"), entries);
        const QList<FileStatistics> files = lmrk::analysis::downloadStatistics(store, Limits{});
        // Cells are looked up by column name through statisticsColumns, so the test does not
        // depend on the order of the columns.
        const QStringList cells = lmrk::analysis::statisticsCells(files.constFirst(), QLocale::c());
        const QStringList columns = lmrk::analysis::statisticsColumns();
        QTEST(cells.value(columns.indexOf(QStringLiteral("Duration"))), "duration");
        QTEST(cells.value(columns.indexOf(QStringLiteral("Mean"))), "mean");
        QTEST(cells.value(columns.indexOf(QStringLiteral("Std dev"))), "stddev");
    }

    // Opened, the statistics window shows every figure of every file: the table of all
    // files fits its view, without scrolling.
    void statisticsWindowOpensWhole_data()
    {
        QTest::addColumn<int>("files");
        QTest::newRow("one file") << 1;
        QTest::newRow("three files a month apart") << 3;
        QTest::newRow("six files") << 6;
    }
    void statisticsWindowOpensWhole()
    {
        QFETCH(int, files);
        LogStore loaded;
        // Dates come as (f+10).0(f%9+1).2006; for example, f = 1 gives 11.02.2006.
        for (int f = 1; f <= files; ++f)
            addFile(loaded, qint16(f), QStringLiteral("%1.0%2.2006").arg(f + 10).arg(f % 9 + 1),
                    QStringLiteral("08:00 94.5; 12:00 95.25; 16:19 92.125"));
        ScriptedDialogs dialogs;
        lmrk::window::SystemClipboard clipboard;
        StatisticsWindow window(loaded, 1, QStringLiteral("LR-04711"), lmrk::archive::LimitsRead{}, dialogs, clipboard);
        // The window lives on the stack, so delete-on-close must be off or closing it would delete
        // a stack object.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        lmrk::window::StatisticsTable *table = window.table();
        // Files are columns and figures are rows, so the column count equals the number of files.
        QCOMPARE(table->columnCount(), files);
        const QRect view = table->viewport()->rect();
        // The right edge of every column and the bottom edge of every row must lie within the
        // viewport, which is stricter than just the scroll bars being hidden.
        for (int column = 0; column < table->columnCount(); ++column)
            QVERIFY2(table->columnViewportPosition(column) + table->columnWidth(column) <= view.width(),
                     qPrintable(table->horizontalHeaderItem(column)->text()));
        for (int row = 0; row < table->rowCount(); ++row)
            QVERIFY2(table->rowViewportPosition(row) + table->rowHeight(row) <= view.height(),
                     qPrintable(table->verticalHeaderItem(row)->text()));
        QVERIFY(!table->horizontalScrollBar()->isVisible());
        QVERIFY(!table->verticalScrollBar()->isVisible());
        // Each cell is wide enough for its text.
        for (int column = 0; column < table->columnCount(); ++column)
            for (int row = 0; row < table->rowCount(); ++row)
                QVERIFY(table->fontMetrics().horizontalAdvance(table->item(row, column)->text()) < table->columnWidth(column));
        QCOMPARE(table->cell(0, QStringLiteral("Duration")), QStringLiteral("8 h 19 min"));
    }

    void limitsInherit_data()
    {
        QTest::addColumn<bool>("setDefault");
        QTest::addColumn<bool>("setOwn");
        QTest::addColumn<bool>("clearOwn");
        QTest::addColumn<Limits>("expected");
        // The default is 1..9; the instrument's own are none below, 5 above.
        QTest::newRow("nothing set") << false << false << false << Limits{};
        QTest::newRow("the default") << true << false << false << limits(1, 9);
        QTest::newRow("its own, whole") << true << true << false << limits(none, 5);
        QTest::newRow("its own cleared: the default again") << true << true << true << limits(1, 9);
        QTest::newRow("its own without a default") << false << true << false << limits(none, 5);
    }

    // The changes of the archive, oldest first, leave the limits in force.
    void limitsInherit()
    {
        QFETCH(bool, setDefault);
        QFETCH(bool, setOwn);
        QFETCH(bool, clearOwn);
        const QString serial = QStringLiteral("LR 12/34");
        // Builds one archive change for a serial; an empty serial stands for the default for all
        // instruments.
        const auto change = [](const QString &serial, const Limits &limits, bool cleared) {
            LimitsChange made;
            made.set.serial = serial;
            made.set.limits = limits;
            made.set.reason = QStringLiteral("set for %1").arg(serial);
            made.cleared = cleared;
            return made;
        };
        QList<LimitsChange> changes;
        // A default set and cleared before counts for nothing.
        changes << change(QString(), limits(-5, 5), false) << change(QString(), Limits{}, true);
        if (setDefault)
            changes << change(QString(), limits(1, 9), false);
        if (setOwn)
            changes << change(serial, limits(-1, -1), false) << change(serial, limits(none, 5), false);
        if (clearOwn)
            changes << change(serial, Limits{}, true);
        const LimitsInForce inForce = LimitsInForce::of(changes);
        QTEST(inForce.limitsFor(serial), "expected");
        // Another serial, and the empty serial, see only the default.
        QCOMPARE(inForce.limitsFor(QStringLiteral("another")), setDefault ? limits(1, 9) : Limits{});
        QCOMPARE(inForce.limitsFor(QString()), setDefault ? limits(1, 9) : Limits{});
        // Clearing the own limits removes the instrument from own entirely, instead of leaving an
        // empty entry.
        QCOMPARE(inForce.ownSet(serial) != nullptr, setOwn && !clearOwn);
        QCOMPARE(inForce.own.size(), setOwn && !clearOwn ? 1 : 0);
        // Who set what holds: the instrument's own change, else the default's last one
        // (a cleared default too, which says who cleared it).
        const bool own = setOwn && !clearOwn;
        QVERIFY(inForce.setFor(serial) != nullptr);
        QCOMPARE(inForce.setFor(serial)->reason, QStringLiteral("set for ") + (own ? serial : QString()));
    }

    // The details a "limits set" event keeps read back to the same change.
    void limitsDetailsReadBack_data()
    {
        QTest::addColumn<Limits>("limits");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("both") << limits(-1.5, 99.25) << false;
        QTest::newRow("lower only") << limits(0, none) << false;
        // 0.1 + 0.2 is not exactly 0.3, so the details must keep every digit for the value to
        // compare equal after reading back.
        QTest::newRow("upper only, a long fraction") << limits(none, 0.1 + 0.2) << false;
        QTest::newRow("none at all") << Limits{} << false;
        QTest::newRow("cleared") << Limits{} << true;
    }
    void limitsDetailsReadBack()
    {
        QFETCH(Limits, limits);
        QFETCH(bool, cleared);
        const LimitsChange back = lmrk::archive::limitsChangeOf(lmrk::archive::limitsDetails(limits, cleared));
        QCOMPARE(back.set.limits, limits);
        QCOMPARE(back.cleared, cleared);
        // A field holding text instead of a number, and text that is not an object at all, are
        // both refused with lmrk::text::Failure.
        QVERIFY_THROWS_EXCEPTION(lmrk::text::Failure, lmrk::archive::limitsChangeOf(QStringLiteral("{\"lower\": \"ten\"}")));
        QVERIFY_THROWS_EXCEPTION(lmrk::text::Failure, lmrk::archive::limitsChangeOf(QStringLiteral("lower 1")));
    }

    // A serial is text from the instrument: whatever it holds, the limits an earlier
    // version kept under its own keys are read back for it and no other.
    void settingsFileLimitsOfAnySerial()
    {
        // Serials with a slash, a space or a percent sign, one spelled like the default's group
        // name, and "A%2FB" beside "A/B". Each must map to its own group and read back to exactly
        // its own limits.
        const QStringList serials{QStringLiteral("A/B"), QStringLiteral("A B"), QStringLiteral("A"), QStringLiteral("Default"),
                                  QStringLiteral("..\\x=%25;[y]"), QStringLiteral("A%2FB")};
        {
            // The block ends before the limits are read, so raw's destructor has written the
            // values by then.
            QSettings raw(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
            for (int i = 0; i < serials.size(); ++i) {
                // The lower limit is the serial's index i, and the empty upper value means no
                // upper limit; for example, "Default" at index 3 reads back as (3, none).
                raw.setValue(lmrk::settings::limitsGroup(serials[i]) + QStringLiteral("/Lower"), i);
                raw.setValue(lmrk::settings::limitsGroup(serials[i]) + QStringLiteral("/Upper"), QString());
            }
            // The default's own keys. The serial named "Default" must not be confused with them.
            raw.setValue(QStringLiteral("Limits/Default/Lower"), -1);
            raw.setValue(QStringLiteral("Limits/Default/Upper"), 1);
            raw.setValue(QStringLiteral("Archive/Enabled"), false);
        }
        QList<SettingsFileLimits> expected{{QString(), limits(-1, 1)}};
        for (int i = 0; i < serials.size(); ++i)
            expected << SettingsFileLimits{serials[i], limits(i, none)};
        QList<SettingsFileLimits> found = lmrk::analysis::settingsFileLimits(UserSettings());
        QCOMPARE(found.size(), expected.size());
        QCOMPARE(found.takeFirst(), expected.takeFirst()); // the default first
        const auto bySerial = [](const SettingsFileLimits &a, const SettingsFileLimits &b) { return a.serial < b.serial; };
        // Only the default has a fixed place, so the rest are sorted by serial before comparing.
        std::sort(found.begin(), found.end(), bySerial);
        std::sort(expected.begin(), expected.end(), bySerial);
        QCOMPARE(found, expected);

        // With the archive switched off, they are what holds.
        const lmrk::archive::LimitsRead read = lmrk::archive::readLimits(lmrk::archive::ArchiveSettings::fromUserSettings());
        QCOMPARE(read.limitsFor(QStringLiteral("A/B")), limits(0, none));
        QCOMPARE(read.limitsFor(QStringLiteral("Default")), limits(3, none));
        QCOMPARE(read.limitsFor(QStringLiteral("another")), limits(-1, 1));
        QVERIFY(!read.whyNotSet.isEmpty());
    }

    // Data, Log Statistics: after Plot Current Log, disabled until a log is loaded, then a
    // window of the main one with the log of the entry view, all files and Copy.
    void statisticsWindow()
    {
        // The user's locale on screen and on the clipboard.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        WindowRig rig;
        QStringList data;
        // The Data menu is the second entry of the menu bar.
        for (QAction *item : rig->menuBar()->actions().at(1)->menu()->actions())
            data << item->text();
        QCOMPARE(data, (QStringList{"Copy Current Log", "Copy All Logs", "Plot Current Log", "Log Statistics", "Archive..."}));
        QVERIFY(!rig->statisticsAction()->isEnabled());

        LogStore loaded;
        addFile(loaded, 3, QStringLiteral("05.03.2006"), QStringLiteral("12:30 98.5; 12:31 99.25; 12:32 -1.5"));
        addFile(loaded, 4, QStringLiteral("06.03.2006"), QStringLiteral("23:59 10; 00:01 ?"));
        QVERIFY(rig->session().load(loaded, QStringLiteral("LR 7/1"), QStringLiteral("Opened")));
        QVERIFY(rig->statisticsAction()->isEnabled());
        // Row 1 selects the second file, number 4, and the window opens on that file, as Number
        // shows.
        rig->lHeaders->setCurrentRow(1);
        rig->lHeaders_DblClick();
        rig->statisticsAction()->trigger();
        WindowRig::awaitArchiveWork();
        const QList<StatisticsWindow *> windows = rig->findChildren<StatisticsWindow *>();
        QCOMPARE(windows.size(), 1);
        StatisticsWindow *statistics = windows.constFirst();
        QVERIFY(statistics->isWindow());
        QCOMPARE(statistics->windowTitle(), QStringLiteral("LMRK Log Statistics: LR 7/1"));
        QCOMPARE(statistics->shownValue(QStringLiteral("Number")), QStringLiteral("4"));
        // 23:59 to 00:01 of the next day is 2 min. The unreadable last reading still ends the
        // span.
        QCOMPARE(statistics->shownValue(QStringLiteral("Last")), QStringLiteral("2006-03-07 00:01"));
        QCOMPARE(statistics->shownValue(QStringLiteral("Unreadable")), QStringLiteral("1"));
        QCOMPARE(statistics->shownValue(QStringLiteral("Duration")), QStringLiteral("2 min"));
        QCOMPARE(statistics->table()->columnCount(), 2);
        QCOMPARE(statistics->table()->cell(0, QStringLiteral("Min")), QStringLiteral("-1,5"));

        statistics->copyButton()->click();
        // The mean of 98.5, 99.25 and -1.5 is 65.4167, shown with five significant digits because
        // 99.25 has four. With no limits set, the limit, count and outside cells stay empty rather
        // than 0.
        const QString expected = QStringLiteral(
            "File\tNumber\tDate\tEntries\tUnreadable\tFirst\tLast\tDuration\tMin\tMin at\tMax\tMax at\tMean\tStd dev\t"
            "Lower limit\tUpper limit\tBelow\tAbove\tTime outside\tLongest excursion\r\n"
            "1\t3\t05.03.2006\t3\t0\t2006-03-05 12:30\t2006-03-05 12:32\t2 min\t-1,5\t2006-03-05 12:32\t99,25\t"
            "2006-03-05 12:31\t65,417\t57,953\t\t\t\t\t\t\r\n"
            "2\t4\t06.03.2006\t2\t1\t2006-03-06 23:59\t2006-03-07 00:01\t2 min\t10\t2006-03-06 23:59\t10\t"
            "2006-03-06 23:59\t10\t\t\t\t\t\t\t\r\n");
        QCOMPARE(rig.clipboardText(), expected);
        QCOMPARE(rig.dialogs.messages, QStringList{QStringLiteral("LMRK|Copied to Clipboard")});
        // The confirmation is shown over the statistics window, not over the main one.
        QCOMPARE(rig.dialogs.over.constLast(), statistics);
    }

    // Limits set in the window are the archive's: each change asks for a reason, is set
    // through the archive's worker for the instrument and for all with who and when, and is
    // counted at once.
    void limitsSetInTheWindow()
    {
        WindowRig rig;
        LogStore loaded;
        addFile(loaded, 3, QStringLiteral("05.03.2006"), QStringLiteral("12:30 98.5; 12:31 99.25; 12:32 -1.5"));
        QVERIFY(rig->session().load(loaded, QStringLiteral("LR 7/1"), QStringLiteral("Opened")));
        rig->lHeaders->setCurrentRow(0);
        rig->lHeaders_DblClick();
        rig->statisticsAction()->trigger();
        WindowRig::awaitArchiveWork(); // the limits are read first
        StatisticsWindow *statistics = rig->findChild<StatisticsWindow *>();
        QVERIFY(statistics != nullptr);
        QVERIFY(!statistics->ownLimitsBox()->isChecked());
        QVERIFY(!statistics->lowerEdit()->isEnabled());
        const lmrk::archive::ArchiveSettings archive = lmrk::archive::ArchiveSettings::fromUserSettings();
        QCOMPARE(statistics->limitsSource()->text(), QStringLiteral("No limits are set in %1.").arg(archive.where()));
        QSignalSpy saved(statistics, &StatisticsWindow::limitsSaved);
        const auto inForce = [&] { return lmrk::archive::readLimits(archive).inForce; };

        // The default lower limit becomes 0, and the instrument's own limits have only an upper
        // limit of 99.
        statistics->defaultLowerEdit()->setText(QStringLiteral("0"));
        statistics->ownLimitsBox()->setChecked(true);
        statistics->upperEdit()->setText(QStringLiteral("99"));
        // Without a reason nothing changes.
        statistics->saveLimitsButton()->click();
        QCOMPARE(rig.dialogs.messages, QStringList{QStringLiteral("LMRK|Limits are changed with a reason. Nothing was saved.")});
        QCOMPARE(inForce(), LimitsInForce{});
        QCOMPARE(saved.size(), 0);

        rig.dialogs.messages.clear();
        rig.dialogs.answers = QStringList{QStringLiteral("calibrated on 2026-12-01")};
        // One millisecond earlier, so a change stamped in the same millisecond as this clock
        // reading still counts as after it.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        statistics->saveLimitsButton()->click();
        QVERIFY(!statistics->saveLimitsButton()->isEnabled()); // while the archive sets them
        // Waits for limitsSaved, which comes once the archive's worker has stored both changes.
        QVERIFY(saved.wait());
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QCOMPARE(rig.dialogs.messages, QStringList());
        QCOMPARE(rig.dialogs.prompts.constLast(), QStringLiteral("LMRK|Why do the limits change? The reason is kept in the archive "
                                                                 "with who changed them and when.|"));
        QVERIFY(statistics->saveLimitsButton()->isEnabled());
        const LimitsInForce set = inForce();
        // Own limits replace the default whole, so this instrument has no lower limit even though
        // the default has 0.
        QCOMPARE(set.limitsFor(QStringLiteral("LR 7/1")), limits(none, 99));
        QCOMPARE(set.limitsFor(QStringLiteral("another")), limits(0, none));
        // The instrument's change and the default's change carry the same reason, user, host and
        // time.
        for (const lmrk::archive::LimitsSet *made : {set.ownSet(QStringLiteral("LR 7/1")), set.setFor(QStringLiteral("another"))}) {
            QVERIFY(made != nullptr);
            QCOMPARE(made->reason, QStringLiteral("calibrated on 2026-12-01"));
            QCOMPARE(made->role, lmrk::exchanges::operatingSystemUser());
            QCOMPARE(made->host, QSysInfo::machineHostName());
            QVERIFY2(made->utc >= before && made->utc <= after, qPrintable(made->utc.toString(Qt::ISODateWithMs)));
        }
        QVERIFY2(statistics->limitsSource()->text().startsWith(QStringLiteral("Limits of LR 7/1 set by %1 on %2")
                                                                   .arg(lmrk::exchanges::operatingSystemUser(), QSysInfo::machineHostName())),
                 qPrintable(statistics->limitsSource()->text()));
        // 99.25 above 99 from 12:31 to the end of the log.
        QCOMPARE(statistics->table()->cell(0, QStringLiteral("Above")), QStringLiteral("1"));
        QCOMPARE(statistics->table()->cell(0, QStringLiteral("Below")), QStringLiteral("0"));
        // The excursion above 99 runs from 12:31 to the last entry at 12:32.
        QCOMPARE(statistics->shownValue(QStringLiteral("Time outside")), QStringLiteral("1 min"));

        // What is not a number, or a lower limit above the upper one, saves nothing, says
        // so and asks for no reason; so do the limits in force already.
        const qsizetype asked = rig.dialogs.prompts.size();
        statistics->lowerEdit()->setText(QStringLiteral("ten"));
        statistics->saveLimitsButton()->click();
        statistics->lowerEdit()->setText(QStringLiteral("100"));
        statistics->saveLimitsButton()->click();
        // An empty lower limit gives back (none, 99), exactly the limits in force.
        statistics->lowerEdit()->clear();
        statistics->saveLimitsButton()->click();
        QCOMPARE(rig.dialogs.messages,
                 (QStringList{QStringLiteral("LMRK|The lower limit of LR 7/1 is not a number: ten. Nothing was saved."),
                              QStringLiteral("LMRK|The lower limit of LR 7/1 is above its upper limit. Nothing was saved."),
                              QStringLiteral("LMRK|These are the limits in force already. Nothing was saved.")}));
        QCOMPARE(rig.dialogs.prompts.size(), asked);
        QCOMPARE(inForce(), set);

        // Back to the default: the instrument's own limits are cleared.
        rig.dialogs.answers = QStringList{QStringLiteral("the default fits it again")};
        // Unchecking the box clears the instrument's own limits. The default lower limit of 0 then
        // applies, and -1.5 counts below it.
        statistics->ownLimitsBox()->setChecked(false);
        statistics->saveLimitsButton()->click();
        QVERIFY(saved.wait());
        QVERIFY(inForce().ownSet(QStringLiteral("LR 7/1")) == nullptr);
        QCOMPARE(inForce().limitsFor(QStringLiteral("LR 7/1")), limits(0, none));
        QCOMPARE(statistics->table()->cell(0, QStringLiteral("Below")), QStringLiteral("1"));
    }

    // Without a log nothing is shown, and an action that comes anyway says why.
    // A reading field with no number in it (a garbage line, an entry cut after its
    // stamp) is unreadable, as one beyond a float is: statistics, plot and limits leave it
    // out and count it, while the report keeps the 0 the original shows for it.
    void readingWithoutANumberIsUnreadable_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("reading"); // NaN: unreadable
        QTest::newRow("a garbage line") << QByteArray("\x01\x7f~#%garbage\xff") << none;
        QTest::newRow("no reading") << QByteArray("Entry  208:01") << none;
        QTest::newRow("letters") << QByteArray("Entry  208:01 abc") << none;
        QTest::newRow("a lone sign") << QByteArray("Entry  208:01 -") << none;
        QTest::newRow("a lone point") << QByteArray("Entry  208:01 .") << none;
        QTest::newRow("hex without digits") << QByteArray("Entry  208:01 &H") << none;
        QTest::newRow("zero") << QByteArray("Entry  208:01 0") << 0.0;
        QTest::newRow("negative") << QByteArray("Entry  208:01 -0.5") << -0.5;
        // The number at the start is read and any text after it is ignored.
        QTest::newRow("text after the number") << QByteArray("Entry  208:01 92.5 C") << 92.5;
    }
    void readingWithoutANumberIsUnreadable()
    {
        QFETCH(QByteArray, line);
        QFETCH(double, reading);
        const bool unreadable = std::isnan(reading);
        ExchangeRig rig(unpaced("Printing datalog with 4 entries\r\nLog File nr:0001\r\nLog started on 05.03.2006\r\n"
                                "Entry  108:00 91.0\r\n" + line + "\r\nEntry  308:02 93.0\r\nDatalog ends\r\n"));
        rig.download();
        QCOMPARE(rig.store.FilesDownloaded, 1);
        const LogFile &file = rig.store.LogFiles[1];
        // The line under test still counts as an entry whatever it holds, so the file has three
        // entries.
        QCOMPARE(file.Count(), 3);
        QCOMPARE(file.entry(2).readingUnreadable, unreadable);

        // 91.0 is below 91.5 and 93.0 is above 92.6. A readable reading in the middle adds one
        // more below only when it is under 91.5, as 0 and -0.5 are and 92.5 is not.
        const LogStatistics s = lmrk::analysis::logStatistics(file, 1, limits(91.5, 92.6));
        QCOMPARE(s.entries, 3);
        QCOMPARE(s.unreadable, unreadable ? 1 : 0);
        QCOMPARE(s.min->reading, unreadable ? 91.0 : std::min(91.0, reading));
        QCOMPARE(s.max->reading, 93.0);
        QCOMPARE(*s.mean, unreadable ? 92.0 : (91.0 + reading + 93.0) / 3);
        QCOMPARE(s.outside.below, unreadable || reading >= 91.5 ? 1 : 2);
        QCOMPARE(s.outside.above, 1);

        const lmrk::drawing::PlotData plot = lmrk::drawing::plotData(file, 1, file.Count());
        QCOMPARE(plot.unreadable, unreadable ? 1 : 0);
        QList<qreal> drawn;
        for (const QPointF &point : plot.points)
            drawn << point.y();
        const QList<qreal> readable = unreadable ? QList<qreal>{91.0, 93.0} : QList<qreal>{91.0, reading, 93.0};
        QCOMPARE(drawn, readable);
        // The last drawn point keeps position 3 even when only two points are drawn, so an
        // unreadable entry leaves a gap instead of moving the ones after it.
        QCOMPARE(plot.positionOf(plot.points.size() - 1), 3.0);

        // The report as the original writes it: an unreadable reading reads 0.
        LogStore asRead = rig.store;
        // Clearing the flag leaves the stored reading 0. Equal reports show that the report prints
        // that 0 whether or not the flag is set.
        asRead.LogFiles[1].entry(2).readingUnreadable = false;
        QCOMPARE(lmrk::reports::allLogsReport(rig.store), lmrk::reports::allLogsReport(asRead));
    }

    void noLogNoStatistics()
    {
        WindowRig rig;
        // The action is enabled by hand, so its handler runs with no log loaded, which the menu
        // normally prevents.
        rig->statisticsAction()->setEnabled(true);
        rig->statisticsAction()->trigger();
        WindowRig::awaitArchiveWork();
        QVERIFY(rig->findChild<StatisticsWindow *>() == nullptr);
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY(rig.dialogs.messages.constFirst().startsWith(QStringLiteral("LMRK|No log is loaded")));
    }
};

QTEST_MAIN(StatisticsTest)
#include "tst_statistics.moc"
