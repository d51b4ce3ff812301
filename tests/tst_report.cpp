// The PDF report, read back by poppler's pdftotext and pdfinfo as a reader would see it.
#include "RequiredTools.h"
#include "drawing/PdfReport.h"
#include "store/LogStore.h"

#include <QBuffer>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using lmrk::drawing::ReportContent;
using lmrk::exchange_formats::ConflictingEntry;
using lmrk::exchange_formats::LogOrigin;
using lmrk::reports::ReportSignature;
using lmrk::reports::ReportText;
using lmrk::store::LogStore;

namespace {

// A log of `entries` entries a minute apart from `start` (hh:mm), readings 1.5, 2.5, ...
void addLog(LogStore &store, qint16 number, const QString &date, int entries, int start)
{
    // Appends the file record and then its entries one after another, each entry taking the file
    // number and logged-on text given here before any entry is added.
    lmrk::store::LogFile &file = store.addFile();
    file.FileNr = number;
    file.LoggedOn = date;
    for (int e = 0; e < entries; ++e) {
        lmrk::store::LogEntry &entry = store.addEntry();
        // Wraps at a day's 1440 minutes: starting at 23*60+59 = 1439, the second entry is minute 0
        // ("00:00") and the third minute 1 ("00:01").
        const int minute = (start + e) % (24 * 60);
        // Entry numbers start at 1, so the 200th entry carries Nr 200.
        entry.Nr = qint16(e + 1);
        // Hours and minutes are zero-padded to two digits, e.g. minute 480 gives "08:00" and
        // minute 679 gives "11:19".
        entry.Stamp = QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
        // Readings go up by one from 1.5, so entry e+1 reads e+1.5 and the 200th reads 200.5.
        entry.Reading = 1.5f + float(e);
    }
}

// Runs a command-line tool and returns its output, or an error text that the callers' checks then
// fail on and print.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished returns false on a timeout or a failed start; together with a nonzero exit
    // code, stderr is returned instead of stdout.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    // Output is decoded as UTF-8, the form the expected strings are compared in.
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Lets QTest::addColumn<ReportText> and QFETCH carry ReportText values between the data and test
// functions.
Q_DECLARE_METATYPE(ReportText)

class ReportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Stops the whole run at the start when poppler's tools are absent, showing which are
        // missing, since every test reads its PDF back through them.
        const QString missing = missingTools({QStringLiteral("pdftotext"), QStringLiteral("pdfinfo")}, QStringLiteral("poppler-utils"));
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    // The locale decides both the decimal separator of the first reading and the paper size
    // pdfinfo is expected to report; only the history row hands the origins to the report.
    void readsBackWhole_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("history");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("firstReading");
        QTest::newRow("a download, metric locale") << "de_DE" << false << "(A4)" << "1,5";
        QTest::newRow("a history, US locale") << "en_US" << true << "(letter)" << "1.5";
    }
    void readsBackWhole()
    {
        QFETCH(QString, locale);
        QFETCH(bool, history);
        QFETCH(QString, paper);
        QFETCH(QString, firstReading);
        LogStore store;
        // Three entries from 23:59 cross midnight, so the third is dated a day after the file's
        // logged-on date, which the check for "3 +00:01" below relies on.
        addLog(store, 7, QStringLiteral("01/03/2026"), 3, 23 * 60 + 59); // across midnight
        // Two hundred entries make the entry list run past two pages, which the page count check
        // needs.
        addLog(store, 8, QStringLiteral("02/03/2026"), 200, 8 * 60);
        // Slots 1 and 2 belong to the report's Log 1 and Log 2, while slot 0 stays default; each
        // pair gives the last entry a download brought and that download's number.
        QList<LogOrigin> origins(3);
        origins[1].broughtBy = {{3, 12}};
        origins[2].broughtBy = {{200, 15}};
        // Captured by the plot callback so the test can prove the report called it with a real
        // area.
        QRectF plotArea;
        // Every field not named keeps its default, so text, statistics, plot and origins are
        // filled in one by one below.
        ReportContent content{.store = store};
        content.text.serial = QStringLiteral("LR-04711");
        content.text.subject = QStringLiteral("Download 12 of LR-04711, 2026-03-02 12:00");
        content.text.provenance = {{QStringLiteral("Port:"), QStringLiteral("/dev/ttyUSB0")}};
        // One header row and one row per log, all plain strings; the checks below expect them
        // turned, one line per heading.
        content.statistics = {{QStringLiteral("Log"), QStringLiteral("Entries"), QStringLiteral("Minimum"), QStringLiteral("Above limit")},
                              {{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("low 1.5"), QStringLiteral("none")},
                               {QStringLiteral("2"), QStringLiteral("200"), QStringLiteral("low 1.5"), QStringLiteral("over 17")}}};
        content.drawPlot = [&](QPainter &painter, const QRectF &area) {
            plotArea = area;
            painter.drawText(area, Qt::AlignCenter, QStringLiteral("the plot goes here"));
        };
        content.locale = QLocale(locale);
        // Without origins the report has nothing to say about downloads, so the ", from download"
        // phrases must be absent.
        if (history)
            content.origins = origins;

        // The directory and the PDF in it are removed when the test function returns.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        lmrk::drawing::exportPdfReport(path, content);
        // An empty area would mean the plot callback never ran.
        QVERIFY(!plotArea.isEmpty());

        const QString info = run(QStringLiteral("pdfinfo"), {path});
        // pdfinfo prints a "Pages:" line; its number is the count every per-page check below is
        // measured against.
        const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages: +(\\d+)")).match(info);
        QVERIFY2(pages.hasMatch(), qPrintable(info));
        const int pageCount = pages.captured(1).toInt();
        // More than two pages, so the first, a middle and the last page are all distinct.
        QVERIFY2(pageCount > 2, qPrintable(info));
        // pdfinfo names a known paper size in parentheses after the dimensions; the name is
        // escaped because of those parentheses.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size: .* ") + QRegularExpression::escape(paper))), qPrintable(info));

        // -layout keeps columns apart by runs of spaces, which the " +" in the patterns match; "-"
        // sends the text to stdout.
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // pdftotext ends every page with a form feed, so SkipEmptyParts drops the empty piece
        // after the last one and the piece count equals the page count.
        const QStringList pageTexts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QCOMPARE(pageTexts.size(), pageCount);
        // The title is built from the serial, not taken from the subject.
        QVERIFY2(pageTexts.first().contains(QStringLiteral("Report of LR-04711")), qPrintable(pageTexts.first()));
        QVERIFY(pageTexts.first().contains(QStringLiteral("Download 12 of LR-04711, 2026-03-02 12:00")));
        QVERIFY(pageTexts.first().contains(QRegularExpression(QStringLiteral("Port: +/dev/ttyUSB0"))));
        QVERIFY(pageTexts.first().contains(QStringLiteral("the plot goes here")));
        // On their side: a line for each measure, a column for each log.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Log +1 +2\\n"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Entries +3 +200\\n"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Minimum +low 1.5 +low 1.5\\n"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Above limit +none +over 17\\n"))));
        // Only a history adds the origin of each log to its heading line.
        const QString fromDownload = history ? QStringLiteral(", from download 12") : QString();
        // The logged-on text appears as stored, with the date read day first and shown in ISO form
        // in parentheses.
        QVERIFY2(text.contains(QStringLiteral("Log 1: file 7, logged on 01/03/2026 (2026-03-01), 3 entries") + fromDownload), qPrintable(text));
        // The entry line shows number, stamp, the full date-time and the reading in the locale's
        // own format.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("1 +23:59 +2026-03-01 23:59 +") + QRegularExpression::escape(firstReading))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("3 +00:01 +2026-03-02 00:01 +"))));
        // Download 15 is named only through Log 2's origin, which exists only in the history row.
        QCOMPARE(text.contains(QStringLiteral(", from download 15")), history);
        // The last entry on the last page, the header of the entries again above it.
        QVERIFY2(pageTexts.last().contains(QRegularExpression(QStringLiteral("200 +11:19 +2026-03-02 11:19 +200") + QRegularExpression::escape(firstReading.mid(1)))),
                 qPrintable(pageTexts.last()));
        // The entries' column header must be repeated on the page that continues the list.
        QVERIFY(pageTexts.last().contains(QRegularExpression(QStringLiteral("Entry +Stamp +Time +Reading"))));
        for (int page = 1; page <= pageCount; ++page)
            QVERIFY2(pageTexts.at(page - 1).contains(QStringLiteral("Page %1 of %2").arg(page).arg(pageCount)), qPrintable(pageTexts.at(page - 1)));
        // The foot starts with "LMRK report of" and the serial.
        QVERIFY(pageTexts.first().contains(QStringLiteral("LMRK report of LR-04711")));
    }

    // What the report says of where it came from: the provenance, the signatures or
    // "not signed", a history's downloads and its files' origins, and on every page's
    // foot what it is of; instrument text printed as it is, never read as markup.
    void saysWhereItCameFrom_data()
    {
        // A ReportText column needs the Q_DECLARE_METATYPE above.
        QTest::addColumn<ReportText>("text");
        QTest::addColumn<bool>("history");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QString>("foot");

        // Markup in the serial and host must come back with its tags as literal text, proving
        // instrument text is not read as rich text.
        ReportText stored;
        stored.serial = QStringLiteral("LR-<b>1</b>");
        stored.subject = QStringLiteral("download 12 of LR-<b>1</b>, 2026-03-02 12:00");
        stored.provenance = {{QStringLiteral("Download:"), QStringLiteral("12")}, {QStringLiteral("Host:"), QStringLiteral("bench-<i>pc</i>")}};
        // An empty list, assigned explicitly, is shown as "not signed"; the history row never
        // assigns signatures and expects no "Signatures:" line at all.
        stored.signatures = QList<ReportSignature>{};
        // Whatever foot is given must appear on every page after "LMRK report of" and the serial.
        stored.foot = QStringLiteral("download 12, digest 0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
        QTest::newRow("stored, not signed") << stored << false
                                            << QStringList{QStringLiteral("Report of LR-<b>1</b>"), QStringLiteral("Host:  bench-<i>pc</i>"),
                                                           QStringLiteral("Signatures:  not signed")}
                                            << QStringList{QStringLiteral("Downloads")} << QStringLiteral("download 12, digest 0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");

        ReportText signedTwice = stored;
        // Each signature holds an id, a name, a UTC time, a zone name, a role, a note and a valid
        // flag; the expected lines show the role first, an empty note leaving out the colon, and a
        // false flag adding "; NOT VALID".
        signedTwice.signatures = QList<ReportSignature>{
            {QStringLiteral("qa1"), QStringLiteral("Ann Lee"), QDateTime(QDate(2026, 3, 3), QTime(9, 30), Qt::UTC), QStringLiteral("Europe/Berlin"),
             QStringLiteral("reviewed"), QStringLiteral("looked at"), true},
            {QStringLiteral("qa2"), QStringLiteral("Bo Ek"), QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC), QStringLiteral("UTC"),
             QStringLiteral("approved"), QString(), false}};
        QTest::newRow("stored, signed twice, once no longer valid")
            << signedTwice << false
            << QStringList{QStringLiteral("Signatures:  reviewed by Ann Lee (qa1) on 2026-03-03 09:30:00 UTC (Europe/Berlin): looked at"),
                           QStringLiteral("approved by Bo Ek (qa2) on 2026-03-04 10:00:00 UTC (UTC); NOT VALID")}
            << QStringList{QStringLiteral("not signed")} << QStringLiteral("download 12, digest 0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");

        // Built from scratch, so it carries no signatures at all.
        ReportText history;
        history.serial = QStringLiteral("LR-04711");
        history.subject = QStringLiteral("History of LR-04711");
        history.provenance = {{QStringLiteral("Conflicts:"), QStringLiteral("1 entries of 1 files differ in another copy")}};
        // A downloads table makes a "Downloads" section appear, which the stored rows expect
        // absent.
        history.downloads = {{QStringLiteral("Download"), QStringLiteral("Started (UTC)"), QStringLiteral("Outcome")},
                             {{QStringLiteral("12"), QStringLiteral("2026-03-02 12:00"), QStringLiteral("Cut short")},
                              {QStringLiteral("15"), QStringLiteral("2026-03-03 12:00"), QStringLiteral("Complete")}}};
        history.foot = QStringLiteral("history of LR-04711 from 2 downloads");
        // The origin lines come from the origins set in the test function: the partial flag adds
        // ", partial", and the conflict is printed as the other copy's stamp and reading.
        QTest::newRow("a history") << history << true
                                   << QStringList{QStringLiteral("Downloads"), QStringLiteral("Download  Started (UTC)  Outcome"),
                                                  QStringLiteral("15  2026-03-03 12:00  Complete"),
                                                  QStringLiteral("Log 1: file 7, logged on 01/03/2026 (2026-03-01), 3 entries, from download 12, partial"),
                                                  QStringLiteral("Entries 1-2 from download 12, 3 from download 15"),
                                                  QStringLiteral("Conflict at entry 2: download 16 has 23:00 9.5")}
                                   << QStringList{QStringLiteral("Signatures:")} << QStringLiteral("history of LR-04711 from 2 downloads");
    }
    void saysWhereItCameFrom()
    {
        QFETCH(ReportText, text);
        QFETCH(bool, history);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        QFETCH(QString, foot);
        LogStore store;
        addLog(store, 7, QStringLiteral("01/03/2026"), 3, 23 * 60 + 59);
        // Enough entries to spill onto a second page, so the foot is checked on more than one
        // page.
        addLog(store, 8, QStringLiteral("02/03/2026"), 150, 8 * 60);
        QList<LogOrigin> origins(3);
        // Entries 1-2 came with download 12 and entry 3 with download 15, printed as "Entries 1-2
        // from download 12, 3 from download 15".
        origins[1].broughtBy = {{2, 12}, {3, 15}};
        origins[1].partial = true;
        lmrk::store::LogEntry other;
        other.Nr = 2;
        other.Stamp = QStringLiteral("23:00");
        other.Reading = 9.5f;
        // Entry number, the download holding the other copy, and that copy's entry.
        origins[1].conflicts = {ConflictingEntry{2, 16, other}};
        origins[2].broughtBy = {{150, 15}};
        // Designated initializers must follow the declaration order, so text comes before store.
        ReportContent content{.text = text, .store = store};
        // A fixed UK English locale keeps the decimal point in "9.5" the same on any machine.
        content.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
        if (history)
            content.origins = origins;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        lmrk::drawing::exportPdfReport(path, content);
        const QString read = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // Two spaces in an expected line stand for the gap between columns, however wide.
        for (const QString &line : expected)
            QVERIFY2(read.contains(QRegularExpression(QRegularExpression::escape(line).replace(QStringLiteral("\\ \\ "), QStringLiteral(" +")))),
                     qPrintable(line + QStringLiteral(" is not in:\n") + read));
        // Absent text is checked as a plain substring, without the column-gap rule.
        for (const QString &line : absent)
            QVERIFY2(!read.contains(line), qPrintable(line));
        // Split at form feeds as in readsBackWhole, so each piece is one page's text.
        const QStringList pages = read.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QVERIFY(pages.size() > 1);
        // The foot may take two lines, the page number at the end of the first.
        for (QString page : pages)
            QVERIFY2(page.remove(QRegularExpression(QStringLiteral("Page \\d+ of \\d+"))).simplified().contains(QStringLiteral("LMRK report of %1: %2").arg(text.serial, foot)),
                     qPrintable(page.right(300)));
    }

    // Without a plot and statistics the report leaves those sections out.
    void sectionsLeftOutWhenNotGiven()
    {
        LogStore store;
        // The dotted date is read day first, and start 600 puts entry 2 at 10:01.
        addLog(store, 1, QStringLiteral("05.03.2006"), 2, 600);
        // Only the store is given: no serial, plot, statistics, origins or locale.
        const ReportContent content{.store = store};
        // writePdfReport takes any open device; the bytes go to a file afterwards because
        // pdftotext reads from a path.
        QBuffer pdf;
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        lmrk::drawing::writePdfReport(pdf, content);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("bare.pdf")));
        // The write must return the whole buffer's size, or pdftotext would read a cut-off PDF.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pdf.data()) == pdf.size());
        // Closing flushes the file before the external tool opens it.
        file.close();
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file.fileName(), QStringLiteral("-")});
        // With no serial the title falls back to an unknown instrument.
        QVERIFY2(text.contains(QStringLiteral("Report of an unknown instrument")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Statistics")));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("2 +10:01 +2006-03-05 10:01 +2.5"))));
        // Two entries fit on one page, so the foot counts a single page.
        QVERIFY(text.contains(QStringLiteral("Page 1 of 1")));
    }
};

// Builds the application object that QTest needs and runs every private slot in order.
QTEST_MAIN(ReportTest)
#include "tst_report.moc"
