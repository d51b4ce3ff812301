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
using lmrk::store::LogStore;

namespace {

// A log of `entries` entries a minute apart from `start` (hh:mm), readings 1.5, 2.5, ...
void addLog(LogStore &store, qint16 number, const QString &date, int entries, int start)
{
    lmrk::store::LogFile &file = store.addFile();
    file.FileNr = number;
    file.LoggedOn = date;
    for (int e = 0; e < entries; ++e) {
        lmrk::store::LogEntry &entry = store.addEntry();
        const int minute = (start + e) % (24 * 60);
        entry.Nr = qint16(e + 1);
        entry.Stamp = QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
        entry.Reading = 1.5f + float(e);
    }
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class ReportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString missing = missingTools({QStringLiteral("pdftotext"), QStringLiteral("pdfinfo")}, QStringLiteral("poppler-utils"));
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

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
        addLog(store, 7, QStringLiteral("01/03/2026"), 3, 23 * 60 + 59); // across midnight
        addLog(store, 8, QStringLiteral("02/03/2026"), 200, 8 * 60);
        const std::vector<qint64> downloadIds{0, 12, 15};
        QRectF plotArea;
        ReportContent content{.store = store};
        content.serial = QStringLiteral("LR-04711");
        content.subject = QStringLiteral("Download 12 of LR-04711, 2026-03-02 12:00");
        content.provenance = {{QStringLiteral("Port:"), QStringLiteral("/dev/ttyUSB0")}};
        content.statistics = {{QStringLiteral("Log"), QStringLiteral("Entries"), QStringLiteral("Minimum"), QStringLiteral("Above limit")},
                              {{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("low 1.5"), QStringLiteral("none")},
                               {QStringLiteral("2"), QStringLiteral("200"), QStringLiteral("low 1.5"), QStringLiteral("over 17")}}};
        content.drawPlot = [&](QPainter &painter, const QRectF &area) {
            plotArea = area;
            painter.drawText(area, Qt::AlignCenter, QStringLiteral("the plot goes here"));
        };
        content.locale = QLocale(locale);
        if (history)
            content.downloadIds = downloadIds;

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        lmrk::drawing::exportPdfReport(path, content);
        QVERIFY(!plotArea.isEmpty());

        const QString info = run(QStringLiteral("pdfinfo"), {path});
        const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages: +(\\d+)")).match(info);
        QVERIFY2(pages.hasMatch(), qPrintable(info));
        const int pageCount = pages.captured(1).toInt();
        QVERIFY2(pageCount > 2, qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size: .* ") + QRegularExpression::escape(paper))), qPrintable(info));

        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        const QStringList pageTexts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QCOMPARE(pageTexts.size(), pageCount);
        QVERIFY2(pageTexts.first().contains(QStringLiteral("Report of LR-04711")), qPrintable(pageTexts.first()));
        QVERIFY(pageTexts.first().contains(QStringLiteral("Download 12 of LR-04711, 2026-03-02 12:00")));
        QVERIFY(pageTexts.first().contains(QRegularExpression(QStringLiteral("Port: +/dev/ttyUSB0"))));
        QVERIFY(pageTexts.first().contains(QStringLiteral("the plot goes here")));
        // On their side: a line for each measure, a column for each log.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Log +1 +2\\n"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Entries +3 +200\\n"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Minimum +low 1.5 +low 1.5\\n"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Above limit +none +over 17\\n"))));
        const QString fromDownload = history ? QStringLiteral(", from download 12") : QString();
        QVERIFY2(text.contains(QStringLiteral("Log 1: file 7, logged on 01/03/2026 (2026-03-01), 3 entries") + fromDownload), qPrintable(text));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("1 +23:59 +2026-03-01 23:59 +") + QRegularExpression::escape(firstReading))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("3 +00:01 +2026-03-02 00:01 +"))));
        QCOMPARE(text.contains(QStringLiteral(", from download 15")), history);
        // The last entry on the last page, the header of the entries again above it.
        QVERIFY2(pageTexts.last().contains(QRegularExpression(QStringLiteral("200 +11:19 +2026-03-02 11:19 +200") + QRegularExpression::escape(firstReading.mid(1)))),
                 qPrintable(pageTexts.last()));
        QVERIFY(pageTexts.last().contains(QRegularExpression(QStringLiteral("Entry +Stamp +Time +Reading"))));
        for (int page = 1; page <= pageCount; ++page)
            QVERIFY2(pageTexts.at(page - 1).contains(QStringLiteral("Page %1 of %2").arg(page).arg(pageCount)), qPrintable(pageTexts.at(page - 1)));
        QVERIFY(pageTexts.first().contains(QStringLiteral("LMRK report of LR-04711")));
    }

    // Without a plot and statistics the report leaves those sections out.
    void sectionsLeftOutWhenNotGiven()
    {
        LogStore store;
        addLog(store, 1, QStringLiteral("05.03.2006"), 2, 600);
        const ReportContent content{.store = store};
        QBuffer pdf;
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        lmrk::drawing::writePdfReport(pdf, content);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("bare.pdf")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pdf.data()) == pdf.size());
        file.close();
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file.fileName(), QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Report of an unknown instrument")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Statistics")));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("2 +10:01 +2006-03-05 10:01 +2.5"))));
        QVERIFY(text.contains(QStringLiteral("Page 1 of 1")));
    }
};

QTEST_MAIN(ReportTest)
#include "tst_report.moc"
