/*
 * Checks the program's exchange formats (CSV export and import in a comma and a semicolon flavour,
 * and the saved datalog file) along with the window's Open, Save and Export CSV commands. Most
 * cases build a LogStore from a tab-separated listing with storeOf, write it to bytes through a
 * QBuffer with csvOf, and read the bytes back with readBytes. logsDifference then compares stores
 * and returns an empty string when they match. Window cases first set scripted dialog answers on a
 * WindowRig or DownloadRig, then trigger an action and inspect the recorded questions, messages,
 * files on disk and list widgets. Settings are cleared before each test function and the default
 * locale is reset to C after each one, because several cases change it.
 */
#include "DownloadRig.h"
#include "ExchangeRig.h"
#include "SameLogs.h"
#include "UnwritableFolder.h"
#include "exchange_formats/CsvFile.h"
#include "exchange_formats/LogFileReader.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "exchange_formats/TextLines.h"
#include "reports/LogReports.h"
#include "text/Failure.h"
#include "window/FileNames.h"

#include <QAction>
#include <QBuffer>
#include <QStandardPaths>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace lmrk::exchange_formats;
using lmrk::store::LogEntry;
using lmrk::store::LogFile;
using lmrk::store::LogStore;
using lmrk::text::Failure;
namespace reports = lmrk::reports;

namespace {

// A store from lines "F<TAB>file number<TAB>logged on" and "E<TAB>nr<TAB>stamp<TAB>reading"
// (a stamp may hold TABs itself; a reading "?" could not be read); entries before the
// first file go to slot 0.
LogStore storeOf(const QStringList &lines)
{
    LogStore store;
    for (const QString &line : lines) {
        // Splitting on every TAB means a stamp or date that holds TABs arrives in several fields,
        // which the branches below join again.
        const QStringList f = line.split(QLatin1Char('\t'));
        // Any line whose first field is not "F" is taken as an entry, so an entry line needs at
        // least three fields or f.last() and f[1] would not line up.
        if (f[0] == QLatin1String("F")) {
            LogFile &file = store.addFile();
            // toInt yields 0 for text it cannot parse, and the cast keeps only 16 bits, so numbers
            // outside the qint16 range cannot be represented here.
            file.FileNr = qint16(f[1].toInt());
            // Everything after the number is the date, TABs included; "F\t7\t" gives three fields
            // and an empty date.
            file.LoggedOn = f.mid(2).join(QLatin1Char('\t'));
        } else {
            LogEntry &entry = store.addEntry();
            entry.Nr = qint16(f[1].toInt());
            // The stamp is every field between the number and the last one; for
            // "E\t-9\t1\t2;3\t3.4028234e38" the five fields give mid(2, 2), joined back as
            // "1\t2;3". For "E\t4\t\t\t0" the stamp is the TAB alone.
            entry.Stamp = f.mid(2, f.size() - 3).join(QLatin1Char('\t'));
            // The flag is set only for the exact text "?"; the line below then stores 0, since
            // toFloat returns 0 for text it cannot parse.
            entry.readingUnreadable = f.last() == QLatin1String("?");
            entry.Reading = f.last().toFloat();
        }
    }
    return store;
}

// Maps the data columns onto CsvOptions: the bool chooses the flavour and the locale name, such as
// "C" or "de_DE", builds the QLocale that the semicolon flavour uses for decimals.
CsvOptions csvOptions(bool semicolon, const QString &locale, const QString &serial)
{
    CsvOptions options;
    options.flavour = semicolon ? CsvFlavour::SemicolonLocale : CsvFlavour::CommaDot;
    options.locale = QLocale(locale);
    options.serial = serial;
    return options;
}

// Writes into an in-memory buffer so that the exact bytes, line ends included, can be compared;
// any Failure thrown by writeCsv reaches the caller.
QByteArray csvOf(const LogStore &store, const CsvOptions &options)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writeCsv(buffer, store, options);
    return buffer.data();
}

// Reading defaults to the C locale; the largest qint64 is passed as the memory allowance, unlike
// aFileTooLargeForMemoryIsRefused, which passes small allowances to make the reader refuse.
OpenedLogs readBytes(const QByteArray &bytes, const QLocale &locale = QLocale::c())
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readLogFile(buffer, locale, std::numeric_limits<qint64>::max());
}

// Where the file dialogs start before any was used.
QString defaultFolder()
{
    // writableLocation may name a folder that does not exist, so the home folder is the fallback
    // whenever the documents path is not an existing directory.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The "<missing>" marker stands for a file that could not be opened, so expected bytes can
    // name the case where nothing was written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QVERIFY and QCOMPARE record a failure of the running test function if the file cannot be
    // opened or not every byte is written.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The saved file without its line with the save time.
QByteArray withoutSaveTime(const QByteArray &saved)
{
    // Splitting on LF keeps each CR on its line, so the join below restores the other lines byte
    // for byte. Index 1 is the second line, which holds the save time, as l2 in
    // brokenFilesAreRefused shows.
    QList<QByteArray> lines = saved.split('\n');
    lines.removeAt(1);
    return lines.join('\n');
}

// Files of every kind a download can bring: odd stamps and dates, a file without entries,
// readings that need every digit of a float.
const QStringList kAwkwardListing{
    "E\t1\t08:00\t0.5",
    "F\t-3\t05/03/2006",
    "E\t7\t23:59\t1.0000001",
    "E\t8\t00:01\t-0",
    "E\t-9\t1\t2;3\t3.4028234e38",
    "E\t10\tq\"uote\t1.1754944e-38",
    "F\t4\t06.03.2006 x\u00e9",
    "F\t5\t \"a,b;c\"",
    "E\t999\t12:30\t98.5",
};

} // namespace

// Each private slot is a QtTest function; a slot whose name ends in _data supplies the rows for
// the function of the same name without the suffix.
class ExchangeFormatsTest : public QObject
{
    Q_OBJECT

private:
    // Cleared in init, so a folder remembered by one test function never becomes the starting
    // folder of the next.
    TempSettings m_settings;
    // One temporary folder serves every test function of the run, so cases pick distinct file
    // names or remove an old file before writing.
    QTemporaryDir m_dir;

    // What the window shows and would copy, to see that a refused file changes nothing.
    static QStringList windowState(WindowRig &rig)
    {
        // Copy All refreshes the clipboard, so a state taken before and after a refused Open also
        // covers what would be copied; each call also leaves one entry in dialogs.messages, as
        // openCancelledChangesNothing counts.
        rig->mnuCopyAll->trigger();
        // The lines of each widget are joined with '|', so one QStringList comparison covers
        // headers, entries, status list, serial label and clipboard.
        return QStringList{WindowRig::lines(rig->lHeaders).join('|'), WindowRig::lines(rig->LData).join('|'),
                           WindowRig::lines(rig->List1).join('|'), rig->lSerial->text(), WindowRig::clipboardText()};
    }

private slots:
    // Runs before each test function; see m_settings.
    void init() { m_settings.clear(); }
    // Runs after each test function, because downloadSurvivesSaveExportAndOpen and
    // saveAfterOpenIsTheSameFile set a comma-decimal default locale that would otherwise leak into
    // later cases.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void csvBytes_data()
    {
        QTest::addColumn<QStringList>("listing");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("semicolon");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("onlySlot"); // -1: every log
        // The number of entries of that slot passed to ShownLog; only the first ones are written,
        // as the case with two entries and a count of 1 shows.
        QTest::addColumn<int>("onlyEntries");
        QTest::addColumn<QByteArray>("expected");

        // Nine columns ending in file_index, each row ended by CR LF; the semicolon flavour
        // differs only in its separator.
        const QByteArray header = "serial,file_nr,logged_on,date,entry_nr,stamp,time,reading,file_index\r\n";
        const QByteArray semicolonHeader = "serial;file_nr;logged_on;date;entry_nr;stamp;time;reading;file_index\r\n";
        // The logged_on text is also parsed into an ISO date, and time joins that date with the
        // stamp. File 4 has no entries, so it gets one row with empty entry fields and file_index
        // 2.
        QTest::newRow("ordinary files")
            << QStringList{"F\t3\t05/03/2006", "E\t7\t12:30\t98.5", "E\t8\t12:31\t0.25", "F\t4\t06.03.2006"}
            << "LR-04711" << false << "C" << -1 << 0
            << header + "LR-04711,3,05/03/2006,2006-03-05,7,12:30,2006-03-05T12:30:00,98.5,1\r\n"
                        "LR-04711,3,05/03/2006,2006-03-05,8,12:31,2006-03-05T12:31:00,0.25,1\r\n"
                        "LR-04711,4,06.03.2006,2006-03-06,,,,,2\r\n";
        QTest::newRow("over midnight, twice")
            << QStringList{"F\t1\t31-12-2006", "E\t1\t23:58\t1", "E\t2\t23:59\t2", "E\t3\t23:59\t3", "E\t4\t00:00\t4",
                           "E\t5\t??:??\t5", "E\t6\t00:01\t6", "E\t7\t00:00\t7"}
            << "" << false << "C" << -1 << 0
            << header + ",1,31-12-2006,2006-12-31,1,23:58,2006-12-31T23:58:00,1,1\r\n"
                        ",1,31-12-2006,2006-12-31,2,23:59,2006-12-31T23:59:00,2,1\r\n"
                        ",1,31-12-2006,2006-12-31,3,23:59,2006-12-31T23:59:00,3,1\r\n"
                        ",1,31-12-2006,2006-12-31,4,00:00,2007-01-01T00:00:00,4,1\r\n"
                        ",1,31-12-2006,2006-12-31,5,??:??,,5,1\r\n"
                        ",1,31-12-2006,2006-12-31,6,00:01,2007-01-01T00:01:00,6,1\r\n"
                        ",1,31-12-2006,2006-12-31,7,00:00,2007-01-02T00:00:00,7,1\r\n";
        // A date that does not parse (day 32, a two-digit year, mixed separators, nothing at all)
        // leaves date and every time of that file empty, even for a good stamp such as 12:30.
        // Stamps such as 24:00, 12h30, " 9:30" and 12:60 leave only their own time empty. The
        // stamp column always keeps the text as given.
        QTest::newRow("unreadable dates and stamps")
            << QStringList{"F\t2\t32/01/2006", "E\t1\t12:30\t1.5", "F\t5\t05/03/06", "E\t1\t24:00\t2", "E\t2\t12h30\t3",
                           "E\t3\t 9:30\t4", "E\t4\t12:60\t5", "F\t6\t05/03-2006", "E\t1\t12:30\t6", "F\t7\t"}
            << "S" << false << "C" << -1 << 0
            << header + "S,2,32/01/2006,,1,12:30,,1.5,1\r\n"
                        "S,5,05/03/06,,1,24:00,,2,2\r\n"
                        "S,5,05/03/06,,2,12h30,,3,2\r\n"
                        "S,5,05/03/06,,3, 9:30,,4,2\r\n"
                        "S,5,05/03/06,,4,12:60,,5,2\r\n"
                        "S,6,05/03-2006,,1,12:30,,6,3\r\n"
                        "S,7,,,,,,,4\r\n";
        // Entries before the first file header sit in slot 0; their rows carry file_index 0 and
        // empty file columns, and they get no time because there is no date to join them to.
        QTest::newRow("slot 0 entries come first, without a file number")
            << QStringList{"E\t1\t12:30\t5", "E\t2\t12:31\t6", "F\t1\t05/03/2006", "E\t1\t13:00\t7"}
            << "S1" << false << "C" << -1 << 0
            << header + "S1,,,,1,12:30,,5,0\r\nS1,,,,2,12:31,,6,0\r\nS1,1,05/03/2006,2006-03-05,1,13:00,2006-03-05T13:00:00,7,1\r\n";
        // In the comma flavour a field is quoted when it holds a comma, a quote or a line end, and
        // each quote inside it is doubled. The semicolon inside the stamp needs no quoting on its
        // own, and the date column still reads "05,03,2006" with commas as separators.
        QTest::newRow("quotes, separators and line ends, comma flavour")
            << QStringList{"F\t1\t05,03,2006", "E\t1\t1\"2;3\t1.5"}
            << "LR \"7\"\r\nB;" << false << "C" << -1 << 0
            << header + "\"LR \"\"7\"\"\r\nB;\",1,\"05,03,2006\",2006-03-05,1,\"1\"\"2;3\",,1.5,1\r\n";
        // In the semicolon flavour the roles swap: "05,03,2006" stays bare while "12;30" and the
        // serial with its semicolon and LF are quoted.
        QTest::newRow("quotes, separators and line ends, semicolon flavour")
            << QStringList{"F\t1\t05,03,2006", "E\t1\t1\"2;3\t1.5", "E\t2\t12;30\t2.5"}
            << "A;B\nC" << true << "C" << -1 << 0
            << semicolonHeader + "\"A;B\nC\";1;05,03,2006;2006-03-05;1;\"1\"\"2;3\";;1.5;1\r\n"
                                 "\"A;B\nC\";1;05,03,2006;2006-03-05;2;\"12;30\";;2.5;1\r\n";
        const QStringList germanFile{"F\t1\t05.03.2006", "E\t1\t12:30\t98.5", "E\t2\t12:31\t-0.25", "E\t3\t12:32\t1e7"};
        // The semicolon flavour writes readings with the locale's decimal sign: 98.5 becomes 98,5
        // under de_DE, and 1e7 becomes 1e+07.
        QTest::newRow("semicolon flavour in a comma-decimal locale")
            << germanFile << "LR" << true << "de_DE" << -1 << 0
            << semicolonHeader + "LR;1;05.03.2006;2006-03-05;1;12:30;2006-03-05T12:30:00;98,5;1\r\n"
                                 "LR;1;05.03.2006;2006-03-05;2;12:31;2006-03-05T12:31:00;-0,25;1\r\n"
                                 "LR;1;05.03.2006;2006-03-05;3;12:32;2006-03-05T12:32:00;1e+07;1\r\n";
        // The comma flavour keeps the decimal point whatever the locale, since a decimal comma
        // would split the field.
        QTest::newRow("comma flavour in a comma-decimal locale")
            << germanFile << "LR" << false << "de_DE" << -1 << 0
            << header + "LR,1,05.03.2006,2006-03-05,1,12:30,2006-03-05T12:30:00,98.5,1\r\n"
                        "LR,1,05.03.2006,2006-03-05,2,12:31,2006-03-05T12:31:00,-0.25,1\r\n"
                        "LR,1,05.03.2006,2006-03-05,3,12:32,2006-03-05T12:32:00,1e+07,1\r\n";
        // Each reading is written as the shortest text that parses back to the same float.
        // 98.123456 comes out as 98.12346, and 3.4028234e38 as 3.4028235e+38. The sign of -0 is
        // kept, and 16777216 is written without an exponent. Empty dates and stamps leave date and
        // time empty.
        QTest::newRow("shortest text that reads back as the same float")
            << QStringList{"F\t1\t", "E\t1\t\t0.1", "E\t2\t\t100", "E\t3\t\t1.0000001", "E\t4\t\t98.123456",
                           "E\t5\t\t3.4028234e38", "E\t6\t\t1.1754944e-38", "E\t7\t\t-0", "E\t8\t\t16777216"}
            << "" << false << "C" << -1 << 0
            << header + ",1,,,1,,,0.1,1\r\n,1,,,2,,,100,1\r\n,1,,,3,,,1.0000001,1\r\n,1,,,4,,,98.12346,1\r\n"
                        ",1,,,5,,,3.4028235e+38,1\r\n,1,,,6,,,1.1754944e-38,1\r\n,1,,,7,,,-0,1\r\n,1,,,8,,,16777216,1\r\n";
        // Slot 2 is file 4 with two entries; a count of 1 limits the export to entry 1, and
        // file_index stays 2 as in a full export.
        QTest::newRow("the current log with the entries the view shows")
            << QStringList{"F\t3\t05/03/2006", "E\t7\t12:30\t98.5", "F\t4\t06/03/2006", "E\t1\t08:00\t1", "E\t2\t08:01\t2"}
            << "LR" << false << "C" << 2 << 1
            << header + "LR,4,06/03/2006,2006-03-06,1,08:00,2006-03-06T08:00:00,1,2\r\n";
        // A partial export of slot 0 still writes file_index 0 and empty file columns.
        QTest::newRow("the current log in slot 0")
            << QStringList{"E\t1\t12:30\t5", "F\t1\t05/03/2006", "E\t1\t13:00\t7"}
            << "LR" << false << "C" << 0 << 1
            << header + "LR,,,,1,12:30,,5,0\r\n";
        // A count of 0 writes the file as a single row without entry fields, even though the file
        // holds an entry.
        QTest::newRow("the current log without entries")
            << QStringList{"F\t3\t05/03/2006", "E\t7\t12:30\t98.5"}
            << "LR" << false << "C" << 1 << 0
            << header + "LR,3,05/03/2006,2006-03-05,,,,,1\r\n";
        // An unreadable reading is written as an empty field; a reading of 0 is still written as
        // 0, so the two stay apart.
        QTest::newRow("a reading that could not be read is left empty")
            << QStringList{"F\t3\t05/03/2006", "E\t7\t12:30\t?", "E\t8\t12:31\t0"}
            << "LR" << false << "C" << -1 << 0
            << header + "LR,3,05/03/2006,2006-03-05,7,12:30,2006-03-05T12:30:00,,1\r\n"
                        "LR,3,05/03/2006,2006-03-05,8,12:31,2006-03-05T12:31:00,0,1\r\n";
        QTest::newRow("a reading that could not be read is left empty, semicolon flavour")
            << QStringList{"E\t1\t12:30\t?", "F\t3\t05/03/2006", "E\t8\t12:31\t?"}
            << "LR" << true << "de_DE" << -1 << 0
            << semicolonHeader + "LR;;;;1;12:30;;;0\r\nLR;3;05/03/2006;2006-03-05;8;12:31;2006-03-05T12:31:00;;1\r\n";
        // An empty store writes the header row alone.
        QTest::newRow("no logs at all") << QStringList{} << "LR" << true << "C" << -1 << 0 << semicolonHeader;
    }
    void csvBytes()
    {
        QFETCH(QStringList, listing);
        QFETCH(QString, serial);
        QFETCH(bool, semicolon);
        QFETCH(QString, locale);
        QFETCH(int, onlySlot);
        QFETCH(int, onlyEntries);
        QFETCH(QByteArray, expected);

        const LogStore store = storeOf(listing);
        CsvOptions options = csvOptions(semicolon, locale, serial);
        // options.only stays unset for the rows marked -1, so those rows export every log.
        if (onlySlot >= 0)
            options.only = ShownLog{onlySlot, onlyEntries};
        const QByteArray csv = csvOf(store, options);
        QCOMPARE(csv, expected);

        // Every log reads back as it was, in either flavour.
        if (onlySlot < 0) {
            const OpenedLogs opened = readBytes(csv, options.locale);
            QCOMPARE(logsDifference(opened.store, store), QString());
            // With no logs there is no data row to carry the serial, so it reads back empty.
            QCOMPARE(opened.serial, listing.isEmpty() ? QString() : serial);
            QVERIFY(opened.format == OpenedLogs::Format::Csv);
        }
    }

    // Whatever a download put in the store comes back from either kind of CSV exactly:
    // Copy All Logs, the saved file and a second export are the same bytes. The listings come
    // from a scripted device.
    void everyListingSurvivesExportAndOpen_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QByteArray>("serial");

        // Each scenario listing is replayed by the scripted device under the same serial.
        for (const char *name : {"two-files.txt", "overnight.txt", "no-data.txt", "debug-two-records.txt"})
            QTest::newRow(name) << scenarioFile(QString::fromLatin1(name)) << QByteArray("LR-04711");
        // Twelve files of forty entries each, from the listing generator.
        listing::DatalogOptions many;
        many.files = 12;
        many.entriesPerFile = 40;
        QTest::newRow("generated listing") << listing::datalog(many) << QByteArray("LR-04711");
        listing::DatalogOptions noisy;
        noisy.garbage = true;
        noisy.outOfRange = true;
        QTest::newRow("noise, an overlong line, a reading beyond single precision") << listing::datalog(noisy) << QByteArray("S");
        QTest::newRow("LF line ends") << listing::withLineEnds(scenarioFile(QStringLiteral("two-files.txt")), "\n") << QByteArray("S");
        // Raw device text: entry lines before the first header, a header followed by no entries,
        // and short lines, each as given in the bytes.
        QTest::newRow("entries before the first header, a file without entries, short lines")
            << QByteArray("Printing datalog with 7 entries\r\nEntry  509:00 1.5\r\nLog File nr:0001\r\nLog started on 01.01.2006\r\n"
                          "Log File nr:0002\r\nLog started on 02.01.2006\r\nEntry\r\nEntry  712:3\r\nDatalog end\r\nEntry  110:00 2\r\n")
            << QByteArray("LR-04711");
        QTest::newRow("an entry alone") << QByteArray("Printing datalog with 1 entries\r\nEntry  109:00 1\r\nDatalog ends\r\n") << QByteArray("S");
        QTest::newRow("files sharing a number and a date")
            << QByteArray("Printing datalog with 6 entries\r\nLog File nr:0003\r\nLog started on 05.03.2006\r\nEntry  112:00 1\r\n"
                          "Log File nr:0003\r\nLog started on 05.03.2006\r\nEntry  112:00 1\r\nLog File nr:0003\r\n"
                          "Log started on 05.03.2006\r\nLog File nr:0003\r\nLog started on 05.03.2006\r\nDatalog ends\r\n")
            << QByteArray("S");
        // A serial of "0" together with file numbers that cannot be read.
        QTest::newRow("headers whose number cannot be read, both 0, on one date")
            << QByteArray("Printing datalog with 6 entries\r\nLog File nr:abcd\r\nLog started on 06.03.2006\r\nEntry  1=2+30 5\r\n"
                          "Log File nr:????\r\nLog started on 06.03.2006\r\nEntry  1=2+30 5\r\nLog File nr:0000\r\n"
                          "Log started on 06.03.2006\r\nDatalog ends\r\n")
            << QByteArray("0");
        // The explicit length 330 keeps the embedded NUL bytes; without it QByteArray would stop
        // at the first NUL. The serial itself starts with '=' to exercise the formula handling of
        // the semicolon flavour.
        QTest::newRow("CR, quotes, separators, formulas, NUL and Latin-1 in the text fields")
            << QByteArray("Printing datalog with 20 entries\r\n"
                          "Entry  1@home 2.5\r\n"
                          "Log File nr:0000\r\nLog started on 05.03.20\r\n"
                          "Entry  7=2+30 1.5\r\nEntry  8-1:00 -3\r\nEntry  9+1,2; 4\r\nEntry 10\t1\"2' 5\r\n"
                          "Entry 11'=x\0\xe9 6\r\nEntry 1212:3\r\nEntry 13\r\r\r\r\r 7\r\n"
                          "Log File nr:0005\r\nLog started on \"a,b;c\"\xe9\r\n"
                          "Log File nr:0006\r\nLog started on \0\0=\t-+@'x\r\n"
                          "Log File nr:0007\r\nLog started on '\r\nEntry 14'    8\r\n"
                          "Datalog ends\r\n", 330)
            << QByteArray("=1+2*3+4");
    }
    void everyListingSurvivesExportAndOpen()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QByteArray, serial);
        // The scripted device answers with the row's serial and listing, and download() fills
        // x.store through the real download path.
        ScriptedRig x(ScriptedDevice::instrument(serial, listing));
        const lmrk::exchanges::DownloadRecord record = x.download();
        // The serial as the download record holds it is what the export writes, so the read-back
        // serial can be fed into a second export.
        const QString serialShown = record.serial;
        // A fixed save time makes the two saved files below comparable byte for byte.
        const QDateTime savedAt(QDate(2006, 3, 5), QTime(14, 7, 9));

        for (const bool semicolon : {false, true}) {
            // The semicolon flavour is paired with de_DE so that readings also go through a
            // decimal comma.
            const CsvOptions options = csvOptions(semicolon, semicolon ? "de_DE" : "C", serialShown);
            const QByteArray csv = csvOf(x.store, options);
            const OpenedLogs opened = readBytes(csv, options.locale);
            QCOMPARE(logsDifference(opened.store, x.store), QString());
            // The all-logs report is compared as well, so nothing the report shows differs even
            // where logsDifference finds no difference.
            QCOMPARE(reports::allLogsReport(opened.store), reports::allLogsReport(x.store));
            QCOMPARE(savedDatalogBytes(opened.store, savedAt, ":"), savedDatalogBytes(x.store, savedAt, ":"));
            CsvOptions again = options;
            again.serial = opened.serial;
            // Exporting the opened store with the serial read back gives the same bytes, so one
            // round trip changes nothing.
            QCOMPARE(csvOf(opened.store, again), csv);
        }
    }

    void formulaCellsAreTextInTheSemicolonKindOnly_data()
    {
        QTest::addColumn<bool>("semicolon");
        QTest::addColumn<QByteArray>("expected");
        // The comma flavour writes the cells raw, "\r" is quoted only because it is a line end.
        QTest::newRow("commas: raw, for scripts")
            << false
            << QByteArray("serial,file_nr,logged_on,date,entry_nr,stamp,time,reading,file_index\r\n"
                          "=1+2,-3,=x,,1,+1,,-2.5,1\r\n=1+2,-3,=x,,2,-1,,0,1\r\n=1+2,-3,=x,,3,@a,,0,1\r\n=1+2,-3,=x,,4,\t,,0,1\r\n"
                          "=1+2,-3,=x,,5,\"\r\",,0,1\r\n=1+2,-3,=x,,6,'a,,0,1\r\n=1+2,-3,=x,,7,a=b,,0,1\r\n");
        // The semicolon flavour prefixes an apostrophe to any text cell starting with =, +, -, @,
        // TAB, CR or an apostrophe, so "'a" becomes "''a" and reading can strip exactly one.
        // Numeric cells such as -3 and -2.5 are not prefixed, and neither is "a=b", which does not
        // start with a formula sign.
        QTest::newRow("semicolons: an apostrophe before a formula")
            << true
            << QByteArray("serial;file_nr;logged_on;date;entry_nr;stamp;time;reading;file_index\r\n"
                          "'=1+2;-3;'=x;;1;'+1;;-2.5;1\r\n'=1+2;-3;'=x;;2;'-1;;0;1\r\n'=1+2;-3;'=x;;3;'@a;;0;1\r\n"
                          "'=1+2;-3;'=x;;4;'\t;;0;1\r\n'=1+2;-3;'=x;;5;\"'\r\";;0;1\r\n'=1+2;-3;'=x;;6;''a;;0;1\r\n"
                          "'=1+2;-3;'=x;;7;a=b;;0;1\r\n");
    }
    void formulaCellsAreTextInTheSemicolonKindOnly()
    {
        QFETCH(bool, semicolon);
        QFETCH(QByteArray, expected);
        // The entry with stamp "\t" comes from "E\t4\t\t\t0", split into five fields whose middle
        // two join to a single TAB.
        const LogStore store = storeOf({"F\t-3\t=x", "E\t1\t+1\t-2.5", "E\t2\t-1\t0", "E\t3\t@a\t0", "E\t4\t\t\t0", "E\t5\t\r\t0",
                                        "E\t6\t'a\t0", "E\t7\ta=b\t0"});
        const CsvOptions options = csvOptions(semicolon, "C", QStringLiteral("=1+2"));
        const QByteArray csv = csvOf(store, options);
        QCOMPARE(csv, expected);
        // Both flavours are read with the C locale here; the serial comparing equal to "=1+2"
        // shows the apostrophe is stripped again on reading.
        const OpenedLogs opened = readBytes(csv);
        QCOMPARE(logsDifference(opened.store, store), QString());
        QCOMPARE(opened.serial, options.serial);
    }

    void csvOfManyRowsIsWrittenInPieces()
    {
        QStringList listing{"F\t1\t05/03/2006"};
        // Stamps count minutes from j: hours are j / 60 % 24 and minutes j % 60, so j = 1440 wraps
        // to 00:00 and each 1440 entries move the day on.
        for (int j = 1; j <= 5000; ++j)
            listing << QStringLiteral("E\t%1\t%2:%3\t%4").arg(j).arg(j / 60 % 24, 2, 10, QLatin1Char('0')).arg(j % 60, 2, 10, QLatin1Char('0')).arg(j * 0.5);
        const LogStore store = storeOf(listing);
        const QByteArray csv = csvOf(store, CsvOptions{});
        // The header plus 5000 entry rows gives 5001 CR LF line ends.
        QCOMPARE(csv.count("\r\n"), 5001);
        // For j = 5000, 5000 / 60 = 83 and 83 % 24 = 11, while 5000 % 60 = 20, so the stamp is
        // 11:20. Wraps at j = 1440, 2880 and 4320 put it three days after the logged-on date, and
        // the reading is 5000 * 0.5 = 2500.
        QVERIFY(csv.endsWith(",5000,11:20,2006-03-08T11:20:00,2500,1\r\n"));
        QCOMPARE(logsDifference(readBytes(csv).store, store), QString());
    }

    // Both kinds of file on a disk that takes nothing: whether the writer hands over its
    // bytes in the middle of the logs or only at their end, the writing fails and says why.
    void aFullDiskFailsEveryKindOfFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("entries");
        // Each of the three kinds gets two rows, 3 entries and 20000 entries, giving six rows.
        for (const char *kind : {"saved file", "CSV", "semicolon CSV"}) {
            QTest::addRow("%s, in one piece", kind) << QString::fromLatin1(kind) << 3;
            QTest::addRow("%s, in many pieces", kind) << QString::fromLatin1(kind) << 20000;
        }
    }
    void aFullDiskFailsEveryKindOfFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, entries);
        QStringList listing{"F\t1\t05/03/2006"};
        for (int j = 1; j <= entries; ++j)
            listing << QStringLiteral("E\t%1\t12:30\t%2").arg(j).arg(j * 0.5);
        const LogStore store = storeOf(listing);
        // On Linux /dev/full accepts the open but fails every write with "No space left on
        // device".
        QFile full(QStringLiteral("/dev/full"));
        // Unbuffered makes every write reach the device at once, so the writer's own call sees the
        // error.
        QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        try {
            if (kind == QLatin1String("saved file"))
                writeSavedDatalog(full, store, QDateTime(QDate(2006, 3, 5), QTime(14, 7, 9)), QStringLiteral(":"));
            else
                writeCsv(full, store, csvOptions(kind.startsWith(QLatin1String("semicolon")), QStringLiteral("de_DE"), QString()));
            // Reached only if the writer returned without throwing.
            QFAIL("a full disk took the file");
        } catch (const Failure &failure) {
            // The Failure message is the system's error text alone.
            QCOMPARE(failure.message(), QStringLiteral("No space left on device"));
        }
    }

    // A field longer than the writer's buffer (a serial reply can be of any length) is
    // written whole, between the bytes before and after it.
    void aFieldLongerThanTheBufferIsWrittenWhole()
    {
        // 200000 characters, chosen to exceed the buffer the writer uses.
        const QString serial(200000, QLatin1Char('S'));
        CsvOptions options;
        options.serial = serial;
        const QByteArray row = serial.toLatin1() + ",7,05/03/2006,2006-03-05,1,12:30,2006-03-05T12:30:00,1.5,1\r\n";
        // The second row is the first with the entry part swapped, so both rows must carry the
        // full serial with nothing lost or repeated at the buffer's edges.
        QCOMPARE(csvOf(storeOf({"F\t7\t05/03/2006", "E\t1\t12:30\t1.5", "E\t2\t12:31\t2.5"}), options),
                 "serial,file_nr,logged_on,date,entry_nr,stamp,time,reading,file_index\r\n" + row
                     + QByteArray(row).replace(",1,12:30,2006-03-05T12:30:00,1.5,", ",2,12:31,2006-03-05T12:31:00,2.5,"));
    }

    void exportCsvReplacesAFileOnlyWhenComplete()
    {
        const QString path = m_dir.filePath(QStringLiteral("replace.csv"));
        // Old content is written first so that the export must replace it entirely.
        writeFile(path, "old content");
        exportCsvFile(path, storeOf({"F\t1\t05/03/2006"}), CsvOptions{});
        QCOMPARE(readFile(path), QByteArray("serial,file_nr,logged_on,date,entry_nr,stamp,time,reading,file_index\r\n,1,05/03/2006,2006-03-05,,,,,1\r\n"));

        const QString missing = m_dir.filePath(QStringLiteral("no such folder/x.csv"));
        // A target inside a folder that does not exist makes exportCsvFile throw a Failure, and no
        // file is left at that path.
        QVERIFY_THROWS_EXCEPTION(Failure, exportCsvFile(missing, LogStore{}, CsvOptions{}));
        QVERIFY(!QFile::exists(missing));
    }

    void exportOverAWritableFileInAFolderWithoutWriteAccess()
    {
        QDir folder(m_dir.filePath(QStringLiteral("shared")));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString path = folder.filePath(QStringLiteral("logs.csv"));
        // The old content of 5000 bytes is longer than the new export, so the exact comparison
        // below also shows the file was cut to the new length.
        writeFile(path, QByteArray(5000, 'o'));
        UnwritableFolder locked(folder.path());
        // The case is skipped, with the reason UnwritableFolder reports, when the folder's
        // permissions could not be changed.
        if (!locked.failure().isEmpty())
            QSKIP(qPrintable(locked.failure()));
        exportCsvFile(path, storeOf({"F\t1\t05/03/2006"}), CsvOptions{});
        QCOMPARE(readFile(path), QByteArray("serial,file_nr,logged_on,date,entry_nr,stamp,time,reading,file_index\r\n,1,05/03/2006,2006-03-05,,,,,1\r\n"));
        // Hidden files are listed too, so the export left no temporary or backup file beside the
        // target in the locked folder.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{"logs.csv"});
    }

    void suggestedFileNames_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::newRow("a serial number") << "LR-04711" << "LR-04711_2006-03-05.csv";
        // Leading and trailing white space, CR included, is dropped before the name is built.
        QTest::newRow("with a line end and spaces") << " LR-04711\r" << "LR-04711_2006-03-05.csv";
        // Each slash, colon and space becomes an underscore.
        QTest::newRow("slashes, colons and spaces") << "LR/04:7 11" << "LR_04_7_11_2006-03-05.csv";
        // The leading dots and the slash are dropped, so the name cannot point outside the chosen
        // folder.
        QTest::newRow("a way up the folders") << "../etc" << "etc_2006-03-05.csv";
        // A character beyond ASCII becomes an underscore.
        QTest::newRow("letters beyond ASCII") << QString::fromUtf8("LR\u00e91") << "LR_1_2006-03-05.csv";
        // When no usable character is left, a fixed prefix is used in place of the serial.
        QTest::newRow("nothing usable") << "???" << "LMRK_2006-03-05.csv";
        QTest::newRow("none") << "" << "LMRK_2006-03-05.csv";
    }
    void suggestedFileNames()
    {
        QFETCH(QString, serial);
        QFETCH(QString, name);
        QCOMPARE(lmrk::window::suggestedFileName(serial, QDate(2006, 3, 5), QStringLiteral("csv")), name);
    }

    void suffixOfTheKindChosen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "gui-all" << "gui-all.csv";
        QTest::newRow("a suffix of its own") << "gui-all.txt" << "gui-all.txt";
        // A dot at the end counts as no suffix, so the suffix is appended after the name without a
        // second dot.
        QTest::newRow("a dot at the end") << "gui-all." << "gui-all.csv";
        // Only the last path component is checked for a suffix; the dot in "v1.2" does not count.
        QTest::newRow("a dot in a folder's name") << "v1.2/gui-all" << "v1.2/gui-all.csv";
        // An empty name, the result of a cancelled dialog, stays empty.
        QTest::newRow("cancelled") << "" << "";
    }
    void suffixOfTheKindChosen()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(lmrk::window::withSuffix(name, QStringLiteral("csv")), expected);
        // m_dir exists as a folder, and withSuffix returns such a path unchanged.
        QCOMPARE(lmrk::window::withSuffix(m_dir.path(), QStringLiteral("csv")), m_dir.path()); // a folder stays one
    }

    // Save... and Export CSV... propose the serial number and the date in the folder last
    // written to, add the suffix of the kind chosen, and say where the file went.
    void saveAndExportSuggestAndConfirm_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        // For Save, filter 0 adds .txt and filter 1 adds .dat; a name with its own suffix keeps
        // it.
        QTest::newRow("Save, Text Files") << false << 0 << "gui-all" << "gui-all.txt";
        QTest::newRow("Save, Data Files") << false << 1 << "gui-all" << "gui-all.dat";
        QTest::newRow("Save, a suffix of its own") << false << 1 << "gui-all.log" << "gui-all.log";
        // Both CSV filters give .csv; they differ in flavour, not suffix.
        QTest::newRow("Export CSV, commas") << true << 0 << "gui-all" << "gui-all.csv";
        QTest::newRow("Export CSV, semicolons") << true << 1 << "gui-all" << "gui-all.csv";
    }
    void saveAndExportSuggestAndConfirm()
    {
        QFETCH(bool, csv);
        QFETCH(int, filter);
        QFETCH(QString, typed);
        QFETCH(QString, written);

        DownloadRig download(m_settings, unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
        download.download();
        WindowRig &rig = download.rig;
        QAction *action = csv ? rig->exportCsvAction() : rig->mnuSave;
        const QString suggested = csv ? QStringLiteral("LR-04711_2006-03-05.csv") : QStringLiteral("LR-04711_2006-03-05.txt");
        // Each data row writes into its own folder named after its tag, so the entry list below
        // holds only this row's file.
        const QDir folder(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(folder.mkpath(QStringLiteral(".")));

        rig.dialogs.saveFilterAnswer = filter;
        rig.dialogs.saveAnswer = folder.filePath(typed);
        action->trigger();
        // On first use, with settings cleared in init, the suggestion is the serial, an underscore
        // and the date in the default folder.
        QCOMPARE(rig.dialogs.saveSuggested, QDir(defaultFolder()).filePath(suggested));
        QCOMPARE(rig.dialogs.messages, QStringList{});
        QCOMPARE(folder.entryList(QDir::Files), QStringList{written});
        const QByteArray content = readFile(folder.filePath(written));
        // A saved datalog file starts with its heading line, which includes a space before CR LF.
        QVERIFY(content.startsWith(csv ? "serial" : "Loftmere Handheld Saved Datalog file \r\n"));
        // The status list reports the written path in the platform's native separators.
        QCOMPARE(WindowRig::lines(rig->List1).constLast(), "Saved to " + QDir::toNativeSeparators(folder.filePath(written)));

        // The next time, both start in the folder written to; cancelled, nothing is said.
        rig.dialogs.saveAnswer.clear();
        const qsizetype lines = WindowRig::lines(rig->List1).size();
        for (QAction *next : {rig->mnuSave, rig->exportCsvAction()}) {
            next->trigger();
            QCOMPARE(QFileInfo(rig.dialogs.saveSuggested).path(), folder.path());
        }
        // Neither cancelled command adds a status line.
        QCOMPARE(WindowRig::lines(rig->List1).size(), lines);
        // Across both cancelled commands the only message is "Not Saved".
        QCOMPARE(rig.dialogs.messages, QStringList{"LMRK|Not Saved"});
    }

    // Open... starts in the folder it last opened from, which Save... does not change.
    void openRemembersItsFolder()
    {
        const QDir folder(m_dir.filePath(QStringLiteral("opened")));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString path = folder.filePath(QStringLiteral("x.csv"));
        // Any valid CSV serves; the case is about folders, not content.
        exportCsvFile(path, storeOf({"F\t9\t07/03/2006", "E\t3\t10:00\t4.5"}), CsvOptions{});
        WindowRig rig;
        rig.dialogs.openAnswer = path;
        rig->openAction()->trigger();
        // The first Open starts in the default folder, since init cleared the settings.
        QCOMPARE(rig.dialogs.openFolder, defaultFolder());
        rig.dialogs.saveAnswer = m_dir.filePath(QStringLiteral("saved-elsewhere.txt"));
        // Saving into m_dir must not move the folder Open remembers.
        rig->mnuSave->trigger();
        // An empty openAnswer plays a cancelled dialog, which still records the folder it started
        // in.
        rig.dialogs.openAnswer.clear();
        rig->openAction()->trigger();
        QCOMPARE(rig.dialogs.openFolder, folder.path());

        // A folder that is gone is not offered again.
        QVERIFY(QDir(folder).removeRecursively());
        // Once the remembered folder is gone, Open falls back to the default folder.
        rig->openAction()->trigger();
        QCOMPARE(rig.dialogs.openFolder, defaultFolder());
    }

    // After Open... the bar is empty and the title names the file; a download brings
    // the caption back.
    void titleAndBarFollowTheDataShown()
    {
        // The name holds '<' and '&' so that the title below must show it verbatim.
        const QString path = m_dir.filePath(QStringLiteral("<i>shown & co.csv"));
        exportCsvFile(path, storeOf({"F\t9\t07/03/2006", "E\t3\t10:00\t4.5"}), CsvOptions{});
        DownloadRig download(m_settings, unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
        WindowRig &rig = download.rig;
        const QString caption = rig->windowTitle();
        QCOMPARE(caption, QStringLiteral("Loftmere Handheld v.1.0.24"));
        download.download();
        QCOMPARE(rig->ProgressBar1->value(), rig->ProgressBar1->maximum());

        rig.dialogs.openAnswer = path;
        rig->openAction()->trigger();
        // Opening a file resets the bar to 0 and hides its text.
        QCOMPARE(rig->ProgressBar1->value(), 0);
        QVERIFY(!rig->ProgressBar1->isTextVisible());
        // The title is the file name, " - " and the caption.
        QCOMPARE(rig->windowTitle(), QStringLiteral("<i>shown & co.csv - ") + caption);

        download.download();
        // A new download drops the file name from the title again.
        QCOMPARE(rig->windowTitle(), caption);
        QCOMPARE(rig->ProgressBar1->value(), rig->ProgressBar1->maximum());
    }

    void exportCsvMenu_data()
    {
        QTest::addColumn<bool>("showLog");
        // -1 answers the question with cancel, or the question is never asked when no log is
        // shown.
        QTest::addColumn<int>("choice");      // answer to "all or current"
        QTest::addColumn<int>("filter");      // 0 comma, 1 semicolon
        QTest::addColumn<QString>("fileName"); // empty: the dialog is cancelled
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("messages");

        const QByteArray header = "serial,file_nr,logged_on,date,entry_nr,stamp,time,reading,file_index\r\n";
        // Rows of file 3 from the two-files scenario, with the serial the scripted device reports.
        const QByteArray file3 = "LR-04711,3,05.03.2006,2006-03-05,7,12:30,2006-03-05T12:30:00,98.5,1\r\n"
                                 "LR-04711,3,05.03.2006,2006-03-05,8,12:31,2006-03-05T12:31:00,99.25,1\r\n"
                                 "LR-04711,3,05.03.2006,2006-03-05,9,12:32,2006-03-05T12:32:00,-1.5,1\r\n";
        const QByteArray file4 = "LR-04711,4,06.03.2006,2006-03-06,1,13:00,2006-03-06T13:00:00,10,2\r\n"
                                 "LR-04711,4,06.03.2006,2006-03-06,2,13:01,2006-03-06T13:01:00,11,2\r\n"
                                 "LR-04711,4,06.03.2006,2006-03-06,3,13:02,2006-03-06T13:02:00,12,2\r\n";
        QTest::newRow("nothing shown: all logs, nothing asked") << false << -1 << 0 << "all.csv" << header + file3 + file4 << QStringList{};
        QTest::newRow("a log shown, all chosen") << true << 0 << 0 << "all.csv" << header + file3 + file4 << QStringList{};
        QTest::newRow("a log shown, current chosen") << true << 1 << 0 << "one.csv" << header + file4 << QStringList{};
        // file4 holds no comma other than the separators, so replacing every comma gives the
        // semicolon rows; readings stay with a decimal point under the C locale.
        QTest::newRow("semicolon flavour")
            << true << 1 << 1 << "semi.csv"
            << QByteArray("serial;file_nr;logged_on;date;entry_nr;stamp;time;reading;file_index\r\n") + QByteArray(file4).replace(',', ';')
            << QStringList{};
        QTest::newRow("question cancelled") << true << -1 << 0 << "none.csv" << QByteArray("<missing>") << QStringList{};
        QTest::newRow("save dialog cancelled") << false << 0 << 0 << "" << QByteArray("<missing>") << QStringList{};
        // %1 is filled with the full path in exportCsvMenu, so the message names it.
        QTest::newRow("not writable")
            << false << 0 << 0 << "no such folder/x.csv" << QByteArray("<missing>")
            << QStringList{"LMRK|Not Exported: Cannot write %1: No such file or directory"};
    }
    void exportCsvMenu()
    {
        QFETCH(bool, showLog);
        QFETCH(int, choice);
        QFETCH(int, filter);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, messages);

        DownloadRig download(m_settings, unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
        download.download();
        WindowRig &rig = download.rig;
        if (showLog) {
            // Row 1 is the second header, file 4, so "Current Log" exports file4 alone.
            rig->lHeaders->setCurrentRow(1);
            rig->lHeaders_DblClick();
        }
        const QString path = fileName.isEmpty() ? QString() : m_dir.filePath(fileName);
        // m_dir is shared by all rows, so a file from an earlier row is removed before the export.
        if (!path.isEmpty())
            QFile::remove(path);
        rig.dialogs.choiceAnswer = choice;
        rig.dialogs.saveFilterAnswer = filter;
        rig.dialogs.saveAnswer = path;
        rig->exportCsvAction()->trigger();

        // The all-or-current question is asked only when a log is shown in the entry view.
        QCOMPARE(rig.dialogs.questions, showLog ? QStringList{"LMRK|Export all logs, or only the log shown in the entry view?|All Logs/Current Log"}
                                                : QStringList{});
        // The filters are recorded only when the save dialog is reached, which is when the
        // question was answered or never asked.
        if (choice >= 0 || !showLog)
            QCOMPARE(rig.dialogs.saveFilters, (QStringList{"CSV, comma-separated, decimal point (*.csv)",
                                                           "CSV, semicolon-separated, decimal separator \".\" (*.csv)"}));
        QCOMPARE(path.isEmpty() ? QByteArray("<missing>") : readFile(path), expected);
        QStringList expectedMessages;
        for (const QString &message : messages)
            expectedMessages << message.arg(path);
        QCOMPARE(rig.dialogs.messages, expectedMessages);
    }

    // What a download brought, through Save or Export CSV and Open, is what it was.
    void downloadSurvivesSaveExportAndOpen_data()
    {
        QTest::addColumn<int>("format"); // 0 saved file, 1 CSV with commas, 2 CSV with semicolons
        QTest::addColumn<QString>("locale");
        QTest::newRow("saved file") << 0 << "C";
        QTest::newRow("saved file, comma-decimal locale") << 0 << "de_DE";
        QTest::newRow("CSV, comma flavour") << 1 << "C";
        QTest::newRow("CSV, semicolon flavour, comma-decimal locale") << 2 << "de_DE";
    }
    void downloadSurvivesSaveExportAndOpen()
    {
        QFETCH(int, format);
        QFETCH(QString, locale);
        // The default locale is reset to C in cleanup.
        QLocale::setDefault(QLocale(locale));

        listing::DatalogOptions options;
        options.files = 4;
        options.entriesPerFile = 6;
        // The generated listing includes garbage lines, which the download is expected to skip.
        options.garbage = true;
        DownloadRig download(m_settings, unpaced(listing::datalog(options)));
        download.download();
        WindowRig &rig = download.rig;
        const LogStore downloaded = rig->store();
        QCOMPARE(downloaded.FilesDownloaded, 4);
        // A shown log makes Export CSV ask its question; choiceAnswer 0 below answers "All Logs".
        rig->lHeaders->setCurrentRow(2);
        rig->lHeaders_DblClick();

        const QString path = m_dir.filePath(QStringLiteral("download-%1.%2").arg(QTest::currentDataTag()).arg(format == 0 ? "txt" : "csv"));
        rig.dialogs.saveAnswer = path;
        rig.dialogs.choiceAnswer = 0;
        // For the CSV formats this picks filter 0 for commas or filter 1 for semicolons.
        rig.dialogs.saveFilterAnswer = format - 1;
        (format == 0 ? rig->mnuSave : rig->exportCsvAction())->trigger();
        QCOMPARE(rig.dialogs.messages, QStringList{});

        // A fresh window opens the file, so nothing from the downloading window carries over.
        WindowRig opener;
        opener.dialogs.openAnswer = path;
        opener->openAction()->trigger();
        QCOMPARE(opener.dialogs.messages, QStringList{});
        QCOMPARE(opener.dialogs.openFilters, (QStringList{"LMRK Logs (*.txt *.dat *.csv)", "All Files (*)"}));
        // The saved file shows a reading that could not be read as the 0 it holds; a CSV keeps it empty.
        QCOMPARE(logsDifference(opener->store(), downloaded, format == 0), QString());
        // The saved file holds no serial, so only a CSV brings it back.
        QCOMPARE(opener->serial(), format == 0 ? QString() : QStringLiteral("LR-04711"));
        QCOMPARE(opener->lSerial->text(), format == 0 ? QStringLiteral("Serial") : QStringLiteral("LR-04711"));
        QCOMPARE(WindowRig::lines(opener->lHeaders), WindowRig::lines(rig->lHeaders));
        // No entries are shown until a log is chosen.
        QCOMPARE(opener->LData->count(), 0);
        // The status list is replaced by one line naming the opened file, not its path.
        QCOMPARE(WindowRig::lines(opener->List1), QStringList{"Opened " + QFileInfo(path).fileName()});
    }

    void saveAfterOpenIsTheSameFile_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("decimal point") << "C";
        QTest::newRow("decimal comma") << "de_DE";
    }
    void saveAfterOpenIsTheSameFile()
    {
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        WindowRig first;
        // The awkward listing puts stamps with TABs, quotes, extreme floats and a file without
        // entries through the saved format.
        first->store() = storeOf(kAwkwardListing);
        const QString saved = m_dir.filePath(QStringLiteral("first.txt"));
        first.dialogs.saveAnswer = saved;
        first->mnuSave->trigger();

        WindowRig second;
        // The second window's clock differs from the first, so the two save times differ.
        second.clock.time = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58));
        second.dialogs.openAnswer = saved;
        second->openAction()->trigger();
        const QString again = m_dir.filePath(QStringLiteral("again.txt"));
        second.dialogs.saveAnswer = again;
        second->mnuSave->trigger();

        const QByteArray before = readFile(saved);
        const QByteArray after = readFile(again);
        // The save-time line holds the second window's clock in day:month:year, TAB,
        // hours:minutes:seconds form.
        QVERIFY(after.contains("31:12:2024\t23:59:58\r\n"));
        QVERIFY(before != after);
        // Apart from the save time, opening a saved file and saving it again gives the same bytes.
        QCOMPARE(withoutSaveTime(after), withoutSaveTime(before));
        QCOMPARE(second.dialogs.messages, QStringList{});
    }

    void awkwardLogsReadBackFromCsv_data()
    {
        QTest::addColumn<bool>("semicolon");
        QTest::addColumn<QString>("locale");
        QTest::newRow("commas") << false << "C";
        QTest::newRow("semicolons, decimal point") << true << "C";
        QTest::newRow("semicolons, decimal comma") << true << "de_DE";
    }
    void awkwardLogsReadBackFromCsv()
    {
        QFETCH(bool, semicolon);
        QFETCH(QString, locale);
        const LogStore store = storeOf(kAwkwardListing);
        // The serial holds a quote, a comma and a semicolon, so quoting is needed in both
        // flavours.
        const CsvOptions options = csvOptions(semicolon, locale, QStringLiteral("LR \"x\", y; z"));
        const OpenedLogs opened = readBytes(csvOf(store, options), options.locale);
        QCOMPARE(logsDifference(opened.store, store), QString());
        QCOMPARE(opened.serial, options.serial);
    }

    void csvAsASpreadsheetMayWriteIt()
    {
        // A byte order mark, LF line ends, no line end after the last row, a serial over two
        // lines, padding in a date, and date and time columns rewritten: these are not read.
        const QByteArray csv = "\xEF\xBB\xBFserial;file_nr;logged_on;date;entry_nr;stamp;time;reading\n"
                               "\"LR\r\n7\";3;05/03/2006;05.03.06;7;12:30;x;98,5\n"
                               "other;3;05/03/2006   ;;8;12:31;;1.5e2\n"
                               "other;3;05/03/2006;;;;;\n"
                               "other;3;05/03/2006;;9;12:32;;-0,25";
        // The header has eight columns without file_index, the older layout in which a row without
        // an entry starts a file; the German locale reads "98,5" and "-0,25" as decimals.
        const OpenedLogs opened = readBytes(csv, QLocale(QLocale::German));
        // The serial comes from the first data row only; the later "other" values are not read
        // into it.
        QCOMPARE(opened.serial, QStringLiteral("LR\r\n7"));
        // Row 1 with entry 7 starts file 3, and entry 8 joins it with "1.5e2" read as 150 and the
        // padding around its date dropped. The row without an entry is a file of its own, and
        // entry 9 after it starts one more file with the same number and date.
        const LogStore expected = storeOf({"F\t3\t05/03/2006", "E\t7\t12:30\t98.5", "E\t8\t12:31\t150", "F\t3\t05/03/2006",
                                           "F\t3\t05/03/2006", "E\t9\t12:32\t-0.25"});
        QCOMPARE(logsDifference(opened.store, expected), QString());
    }

    void savedFileKeepsSevenDigits()
    {
        // The saved file carries seven significant digits; the CSV carries every float.
        const LogStore store = storeOf({"F\t1\t05/03/2006", "E\t1\t12:30\t1.0000001", "E\t2\t12:31\t98.123456"});
        // The saved file is read through the same readLogFile as a CSV, which recognises its
        // format.
        const OpenedLogs saved = readBytes(savedDatalogBytes(store, QDateTime(QDate(2006, 3, 5), QTime(9, 0)), ":"));
        // With seven significant digits, 1.0000001 is written as 1.000000 and reads back as
        // exactly 1.
        QCOMPARE(saved.store.LogFiles[1].entry(1).Reading, 1.0f);
        // 98.123456 keeps seven digits, 98.12346.
        QCOMPARE(saved.store.LogFiles[1].entry(2).Reading, 98.12346f);
        // The CSV, by contrast, reads back equal to the store.
        QCOMPARE(logsDifference(readBytes(csvOf(store, CsvOptions{})).store, store), QString());
    }

    void openingReplacesTheDataAndKeepsTheSelectedSlot()
    {
        WindowRig rig;
        rig->store() = storeOf({"F\t1\t05/03/2006", "E\t1\t12:30\t1", "F\t2\t06/03/2006", "E\t1\t12:30\t2"});
        rig->showSerial(QStringLiteral("LR-1"));
        rig->lHeaders->addItem(QStringLiteral("old line"));
        // Slot 2 is selected before opening a file that holds a single file.
        rig->SelectedFile = 2;
        rig->update_file(2);
        rig->AddStatus(QStringLiteral("old status"));

        const QString path = m_dir.filePath(QStringLiteral("one.csv"));
        exportCsvFile(path, storeOf({"F\t9\t07/03/2006", "E\t3\t10:00\t4.5"}), CsvOptions{});
        rig.dialogs.openAnswer = path;
        rig->openAction()->trigger();

        // The header line pads the date to 25 characters: the 10 of "07/03/2006" plus 15 spaces.
        QCOMPARE(WindowRig::lines(rig->lHeaders), QStringList{"FileNR: 9 Date:07/03/2006               "});
        QCOMPARE(rig->LData->count(), 0);
        QCOMPARE(WindowRig::lines(rig->List1), QStringList{"Opened one.csv"});
        // The CSV was written with an empty serial, so the label falls back to "Serial".
        QCOMPARE(rig->lSerial->text(), QStringLiteral("Serial"));
        QCOMPARE(rig->serial(), QString());
        // The selected slot survives the open even though the opened store has a single file.
        QCOMPARE(rig->SelectedFile, qint16(2));
        QCOMPARE(rig->store().EntryCounter(), 1);
        rig->lHeaders->setCurrentRow(0);
        rig->lHeaders_DblClick();
        // The entry line pads the stamp to 15 characters, then shows reading and entry number,
        // separated by TABs.
        QCOMPARE(WindowRig::lines(rig->LData), QStringList{"10:00          \t4.5\t3"});
    }

    void openCancelledChangesNothing()
    {
        WindowRig rig;
        rig->store() = storeOf({"F\t1\t05/03/2006"});
        // Fills the window's lists from the store so there is state to compare.
        rig->Update_Datalogs();
        const QStringList before = windowState(rig);
        // openAnswer was never set, so the dialog plays a cancel.
        rig->openAction()->trigger();
        QCOMPARE(windowState(rig), before);
        QCOMPARE(rig.dialogs.messages.size(), 2); // the two copies of windowState
    }

    void brokenFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");

        // l1 to l7 make up a valid saved file holding file 3 with two entries; each row below
        // breaks one part of it.
        const QByteArray l1 = "Loftmere Handheld Saved Datalog file \r\n";
        const QByteArray l2 = "05:03:2006\t14:07:09\r\n";
        const QByteArray l3 = "Loftmere Datalog file nr:3\r\n";
        const QByteArray l4 = "Logged On: 05.03.2006               \r\n";
        const QByteArray l5 = "7\t12:30          \t98.5\r\n";
        const QByteArray l6 = "8\t12:31          \t0.25\r\n";
        const QByteArray l7 = "Log Ends\r\n";
        const QByteArray file4 = "Loftmere Datalog file nr:4\r\nLogged On: 06.03.2006               \r\nLog Ends\r\n";
        QTest::newRow("empty") << QByteArray() << "line 1: the file is empty";
        // A binary file begins with bytes that match neither format.
        QTest::newRow("binary") << QByteArray("\x7f" "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x03\x00>\x00", 16)
                                << "line 1: this is neither a saved datalog file nor a CSV export of LMRK";
        QTest::newRow("heading without its space") << "Loftmere Handheld Saved Datalog file\r\n" + l2
                                                   << "line 1: this is not the heading of a saved datalog file";
        QTest::newRow("heading alone") << l1 << "line 2: the file ends before the line with the save time";
        QTest::newRow("no save time") << l1 + l3 + l4 + l7
                                      << "line 2: this is not a save time (day, month, year, TAB, hours, minutes, seconds)";
        // Only the line ends are removed, and the reader names the first line that ends in LF
        // alone.
        QTest::newRow("LF line ends") << QByteArray(l1).replace("\r", "") << "line 1: the line ends in LF alone, not in CR LF";
        QTest::newRow("truncated in mid-line") << l1 + l2 + l3 + l4 + "7\t12:3" << "line 5: the file ends in the middle of this line";
        QTest::newRow("truncated after an entry") << l1 + l2 + l3 + l4 + l5
                                                  << "line 6: the file ends inside file nr:3, before its \"Log Ends\"";
        QTest::newRow("truncated after a header") << l1 + l2 + l3
                                                  << "line 4: the file ends after the header of file nr:3, before its \"Log Ends\"";
        QTest::newRow("a header without Log Ends") << l1 + l2 + l3 + l4 + l5 + l6 + file4
                                                   << "line 7: a file header inside file nr:3, which has no \"Log Ends\"";
        QTest::newRow("an entry of two fields") << l1 + l2 + l3 + l4 + "7\t98.5\r\n" + l7
                                                << "line 5: neither \"Log Ends\" nor an entry of 3 fields (number, TAB, a stamp of "
                                                   "15 characters, TAB, reading)";
        QTest::newRow("an entry number beyond 16 bits") << l1 + l2 + l3 + l4 + "40000\t12:30          \t98.5\r\n" + l7
                                                        << "line 5: the entry number is not a whole number from -32768 to 32767";
        QTest::newRow("a reading that is no number") << l1 + l2 + l3 + l4 + "7\t12:30          \t98.5x\r\n" + l7
                                                     << "line 5: the reading is not a number that fits single precision";
        QTest::newRow("a reading beyond single precision") << l1 + l2 + l3 + l4 + "7\t12:30          \t1E39\r\n" + l7
                                                           << "line 5: the reading is not a number that fits single precision";
        QTest::newRow("a short date line") << l1 + l2 + l3 + "Logged On: 05.03.2006\r\n" + l7
                                           << "line 4: expected \"Logged On: \" and 25 characters";
        QTest::newRow("a file number beyond 16 bits") << l1 + l2 + "Loftmere Datalog file nr:99999\r\n" + l4 + l7
                                                      << "line 3: the file number is not a whole number from -32768 to 32767";
        QTest::newRow("text after the last file") << l1 + l2 + l3 + l4 + l7 + "End Of Data\r\n"
                                                  << "line 6: expected \"Loftmere Datalog file nr:\" and a number, or the end of the file";
        QTest::newRow("an overlong line") << l1 + l2 + l3 + l4 + QByteArray(300, '7') + "\r\n"
                                          << "line 5: a line longer than any line of a saved datalog file";

        // The header without file_index is the older eight-column layout, which the reader still
        // accepts.
        const QByteArray header = "serial,file_nr,logged_on,date,entry_nr,stamp,time,reading\r\n";
        const QByteArray row = "LR,3,05.03.2006,2006-03-05,7,12:30,2006-03-05T12:30:00,98.5\r\n";
        QTest::newRow("CSV of another program") << QByteArray("serial,time,value\r\nA,1,2\r\n")
                                                << "line 1: the header row is not serial,file_nr,logged_on,date,entry_nr,stamp,time,reading,file_index";
        QTest::newRow("CSV row of 7 fields") << header + row + "LR,3,05.03.2006,2006-03-05,8,12:31,2006-03-05T12:31:00\r\n"
                                             << "line 3: 7 fields where the header has 8";
        // An unquoted decimal comma in the comma flavour adds a ninth field.
        QTest::newRow("CSV reading with a decimal comma, unquoted") << header + "LR,3,05.03.2006,,7,12:30,,98,5\r\n"
                                                                    << "line 2: 9 fields where the header has 8";
        QTest::newRow("CSV ending inside quotes") << header + "\"LR,3\r\n" << "line 3: the file ends inside a quoted field";
        QTest::newRow("CSV quote inside a field") << header + "L\"R,3,,,7,12:30,,1\r\n"
                                                  << "line 2: a quote inside a field that does not start with one";
        QTest::newRow("CSV text after a closing quote") << header + "\"LR\"x,3,,,7,12:30,,1\r\n"
                                                        << "line 2: text after the closing quote of a field";
        QTest::newRow("CSV not UTF-8") << header + "\xff\xfe,3,,,7,12:30,,1\r\n" << "line 2: serial is not UTF-8 text";
        QTest::newRow("CSV entry without a file after a file") << header + row + "LR,,,,8,12:31,,0.25\r\n"
                                                               << "line 3: an entry without a file number after the first file";
        QTest::newRow("CSV stamp too long") << header + "LR,3,,,7,12:30 and much more,,1\r\n"
                                            << "line 2: stamp is longer than 15 characters";
        QTest::newRow("CSV reading that is no number") << header + "LR,3,,,7,12:30,,NaN\r\n"
                                                       << "line 2: reading is not a number that fits single precision";
        QTest::newRow("CSV reading without entry") << header + "LR,3,,,,,,1\r\n"
                                                   << "line 2: a stamp or a reading without an entry number";

        // With file_index each row must agree with the others of the same index, checked row by
        // row.
        const QByteArray indexed = "serial,file_nr,logged_on,date,entry_nr,stamp,time,reading,file_index\r\n";
        QTest::newRow("CSV file_index 0 with a file number") << indexed + "LR,3,05.03.2006,,7,12:30,,1,0\r\n"
                                                             << "line 2: file_index is not a whole number from 1 up where file_nr is given";
        QTest::newRow("CSV file_index that is no number") << indexed + "LR,3,05.03.2006,,7,12:30,,1,x\r\n"
                                                          << "line 2: file_index is not a whole number from 1 up where file_nr is given";
        QTest::newRow("CSV file_index with another file number")
            << indexed + "LR,3,05.03.2006,,7,12:30,,1,1\r\nLR,4,05.03.2006,,8,12:31,,1,1\r\n"
            << "line 3: file_nr or logged_on differs from the rows before it with file_index 1";
        QTest::newRow("CSV file_index with a row without entry among entries")
            << indexed + "LR,3,05.03.2006,,7,12:30,,1,1\r\nLR,3,05.03.2006,,,,,,1\r\n"
            << "line 3: a row without an entry among the entries of file_index 1";
        QTest::newRow("CSV of 8 columns with file_index") << indexed + "LR,3,05.03.2006,,7,12:30,,1\r\n"
                                                         << "line 2: 8 fields where the header has 9";
        QTest::newRow("CSV with CR line ends") << QByteArray(indexed + "LR,3,05.03.2006,,7,12:30,,1,1\r\n").replace("\r\n", "\r")
                                               << "line 1: the lines end in CR alone; a CSV is read with CR LF or LF line ends";
        QTest::newRow("saved file with CR line ends") << QByteArray(l1 + l2 + l3 + l4 + l7).replace("\r\n", "\r")
                                                      << "line 1: the lines end in CR alone; a saved datalog file has CR LF line ends";
        // Widens each byte into two, the zero byte first for big-endian and last otherwise,
        // optionally behind a byte order mark.
        const auto utf16 = [](const QByteArray &text, bool bigEndian, bool mark) {
            QByteArray out = mark ? QByteArray(bigEndian ? "\xFE\xFF" : "\xFF\xFE") : QByteArray();
            for (const char c : text)
                out += bigEndian ? QByteArray(1, '\0') + c : QByteArray(1, c) + '\0';
            return out;
        };
        const QString utf16Why = QStringLiteral("line 1: the file is UTF-16 text; LMRK reads its files as written, "
                                                "a CSV in UTF-8 and a saved datalog file in one byte per character");
        QTest::newRow("CSV in UTF-16 with a byte order mark") << utf16(indexed, false, true) << utf16Why;
        QTest::newRow("CSV in UTF-16 big-endian with a byte order mark") << utf16(indexed, true, true) << utf16Why;
        // Without a mark the file is still recognised as UTF-16.
        QTest::newRow("CSV in UTF-16 without a byte order mark") << utf16(indexed, false, false) << utf16Why;
        QTest::newRow("saved file in UTF-16") << utf16(l1 + l2, false, true) << utf16Why;
    }
    void brokenFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);

        // Straight from the reader, and through File, Open... on a window showing a download.
        try {
            // readBytes must throw; QFAIL marks a file that was read.
            readBytes(bytes);
            QFAIL("the file was read");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), why);
        }

        DownloadRig download(m_settings, unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
        download.download();
        WindowRig &rig = download.rig;
        // Showing a log gives the entry view content whose survival is checked below.
        rig->lHeaders->setCurrentRow(0);
        rig->lHeaders_DblClick();
        const LogStore store = rig->store();
        const QStringList before = windowState(rig);
        // windowState added a message of its own, so the list is cleared and then holds only the
        // refusal.
        rig.dialogs.messages.clear();

        const QString path = m_dir.filePath(QStringLiteral("broken.txt"));
        writeFile(path, bytes);
        rig.dialogs.openAnswer = path;
        rig->openAction()->trigger();
        // The refusal names the file and the reader's reason on a second line.
        QCOMPARE(rig.dialogs.messages, QStringList{"LMRK|Not Opened: broken.txt\n" + why});
        // Cleared again because the following windowState adds its own message.
        rig.dialogs.messages.clear();
        QCOMPARE(windowState(rig), before);
        QCOMPARE(logsDifference(rig->store(), store), QString());
        // The serial from the download is kept, so a refused file touches neither store nor
        // serial.
        QCOMPARE(rig->serial(), QStringLiteral("LR-04711"));
    }

    // The logs a file holds, not its size, decide: a CSV of many files without entries
    // needs more memory per byte than a saved file of entries.
    void aFileTooLargeForMemoryIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<QString>("why"); // empty: the file opens

        // The saved bytes of the awkward listing hold three files.
        const QByteArray saved = savedDatalogBytes(storeOf(kAwkwardListing), QDateTime(QDate(2006, 3, 5), QTime(9, 0)), ":");
        QTest::newRow("saved file, too little memory") << saved << qint64(100)
                                                       << "line 3: the file is too large to open: its logs need more than the "
                                                          "100 bytes of memory that are available";
        QTest::newRow("saved file, enough memory") << saved << qint64(1 << 20) << "";

        // Each row is a file without entries under file_index f, so the file count grows with
        // every row.
        QByteArray emptyFiles = "serial,file_nr,logged_on,date,entry_nr,stamp,time,reading,file_index\r\n";
        for (int f = 1; f <= 2000; ++f)
            emptyFiles += ",1,,,,,,," + QByteArray::number(f) + "\r\n";
        QTest::newRow("CSV of 2000 files without entries, memory for 1000")
            << emptyFiles << 1000 * MemoryGuard::kPerFile
            << QStringLiteral("line 1002: the file is too large to open: its logs need more than the %1 of memory that are available")
                   .arg(QLocale::c().formattedDataSize(1000 * MemoryGuard::kPerFile, 1, QLocale::DataSizeTraditionalFormat));
        QTest::newRow("CSV of 2000 files without entries, memory for 2000") << emptyFiles << 2000 * MemoryGuard::kPerFile << "";
        // An older export, without file_index: a file begins at each row without an entry.
        QByteArray olderEmptyFiles = "serial,file_nr,logged_on,date,entry_nr,stamp,time,reading\r\n";
        // Each row is a file numbered f without an entry, so each starts a new file in this
        // layout.
        for (int f = 1; f <= 2000; ++f)
            olderEmptyFiles += "," + QByteArray::number(f) + ",,,,,,\r\n";
        QTest::newRow("older CSV of 2000 files without entries, memory for 2000") << olderEmptyFiles << 2000 * MemoryGuard::kPerFile << "";
    }
    void aFileTooLargeForMemoryIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, memory);
        QFETCH(QString, why);
        const QString path = m_dir.filePath(QStringLiteral("large.txt"));
        writeFile(path, bytes);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        try {
            // memory is the allowance in bytes passed to the reader.
            const OpenedLogs opened = readLogFile(file, QLocale::c(), memory);
            // Fails when a refusal was expected but the file opened.
            QCOMPARE(QString(), why);
            // The saved case holds three files and each CSV holds 2000, so at least three shows
            // the logs were read.
            QVERIFY(opened.store.FilesDownloaded >= 3);
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), why);
        }
    }

    void aFileThatCannotBeOpened()
    {
        WindowRig rig;
        rig.dialogs.openAnswer = m_dir.filePath(QStringLiteral("absent.csv"));
        rig->openAction()->trigger();
        // The message names the file and then the system's error text.
        QCOMPARE(rig.dialogs.messages, QStringList{"LMRK|Not Opened: absent.csv\nNo such file or directory"});
    }

    void openWaitsForARunningDownload()
    {
        DownloadRig download(m_settings, unpaced(scenarioFile(QStringLiteral("two-files.txt"))));
        WindowRig &rig = download.rig;
        const QString path = m_dir.filePath(QStringLiteral("during.csv"));
        // The file is ready before the download starts, so only the running download can stop the
        // open.
        exportCsvFile(path, storeOf({"F\t9\t07/03/2006"}), CsvOptions{});
        rig.dialogs.openAnswer = path;
        // The first events the download lets run, while it waits for the instrument.
        bool triedDuringDownload = false;
        bool enabledMeanwhile = true;
        // The zero-delay timer fires during the first event-loop pass, which the download allows
        // while it waits for the instrument.
        QTimer::singleShot(0, rig.window.get(), [&] {
            triedDuringDownload = true;
            enabledMeanwhile = rig->openAction()->isEnabled();
            // openLogFile is called directly, as the action would, to reach the guard even though
            // the action is disabled.
            rig->openLogFile();
        });
        download.download();
        QVERIFY(triedDuringDownload);
        QVERIFY(!enabledMeanwhile);
        // Open is enabled again once the download ends.
        QVERIFY(rig->openAction()->isEnabled());
        QCOMPARE(rig.dialogs.messages, QStringList{"LMRK|Not Opened: a download is running."});
        // The download still filled the store with two files, the second being file 4 in slot 2,
        // so the attempted open changed nothing.
        QCOMPARE(rig->store().FilesDownloaded, 2);
        QCOMPARE(rig->store().LogFiles[2].FileNr, qint16(4));
    }
};

// QTEST_MAIN builds the application object and runs every test function; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ExchangeFormatsTest)
#include "tst_exchange_formats.moc"
