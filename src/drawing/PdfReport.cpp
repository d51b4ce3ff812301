#include "PdfReport.h"

#include "exchange_formats/LogTimes.h"
#include "exchange_formats/TextLines.h"
#include "store/LogStore.h"
#include "text/Failure.h"
#include "text/TextRules.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QIODevice>
#include <QPainter>
#include <QPdfWriter>

#include <numeric>
#include <optional>

namespace lmrk::drawing {

using exchange_formats::EntryClock;
using exchange_formats::EntryTime;
using exchange_formats::loggedDate;
using exchange_formats::withoutPadding;

namespace {

constexpr int kResolution = 600; // device pixels per inch of the page
constexpr qreal kMarginMm = 15;
constexpr qreal kPlotShare = 0.35; // of the page's height

// The entry table's columns, as shares of the width: entry, stamp, local time, reading.
// Logs whose statistics stand side by side, each in a column of its own.
constexpr qsizetype kLogsSideBySide = 4;
constexpr qreal kEntryColumns[] = {0.14, 0.16, 0.40, 0.30};

QFont fontOf(qreal points, bool bold = false)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSizeF(points);
    font.setBold(bold);
    // No ligatures: text found or copied in the PDF reads as it was written ("fi", not one glyph).
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// The report laid out page by page: once to count the pages (no painter), then again to
// draw them, so that each foot can say how many there are.
class ReportPages
{
public:
    ReportPages(QPdfWriter &writer, QPainter *painter, const ReportContent &content, int pageCount)
        : m_writer(writer), m_painter(painter), m_content(content), m_pageCount(pageCount),
          m_body(fontOf(9)), m_bold(fontOf(9, true)), m_small(fontOf(8)), m_smallBold(fontOf(8, true)), m_title(fontOf(16, true)),
          m_bodyMetrics(m_body, &writer), m_smallMetrics(m_small, &writer)
    {
        const QRectF paint = writer.pageLayout().paintRectPixels(kResolution);
        m_width = paint.width();
        m_footHeight = m_smallMetrics.lineSpacing() * 3;
        m_bottom = paint.height() - m_footHeight;
        m_row = m_bodyMetrics.lineSpacing() * 1.3;
        m_smallRow = m_smallMetrics.lineSpacing() * 1.3;
    }

    int pages() const { return m_page; }

    void lay()
    {
        title();
        if (m_content.text.signatures)
            signatures();
        if (!m_content.text.downloads.rows.isEmpty())
            downloads();
        if (m_content.drawPlot)
            plot();
        if (!m_content.statistics.header.isEmpty())
            statistics();
        entries();
        foot();
    }

private:
    void text(const QFont &font, const QRectF &box, int flags, const QString &what)
    {
        if (m_painter == nullptr)
            return;
        m_painter->setFont(font);
        m_painter->drawText(box, flags | Qt::AlignVCenter | Qt::TextSingleLine, what);
    }

    // Room for `height` more below; a new page when there is none.
    void need(qreal height)
    {
        if (m_y + height > m_bottom && m_y > 0)
            newPage();
    }

    void newPage()
    {
        foot();
        if (m_painter != nullptr)
            m_writer.newPage();
        ++m_page;
        m_y = 0;
        if (m_onNewPage)
            m_onNewPage();
    }

    // Where the page came from on the left, over two lines where one is too short (a
    // digest is long), its number on the right.
    void foot()
    {
        if (m_painter == nullptr)
            return;
        const QString page = QStringLiteral("Page %1 of %2").arg(m_page).arg(m_pageCount);
        const qreal pageWidth = m_smallMetrics.horizontalAdvance(page + QStringLiteral("    "));
        QString from = QStringLiteral("LMRK report of %1").arg(serialText());
        if (!m_content.text.foot.isEmpty())
            from += QStringLiteral(": ") + m_content.text.foot;
        const qreal line = m_smallMetrics.lineSpacing();
        m_painter->setFont(m_small);
        m_painter->drawText(QRectF(0, m_bottom + line, m_width - pageWidth, line * 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, from);
        m_painter->drawText(QRectF(0, m_bottom + line, m_width, line), Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, page);
    }

    QString serialText() const
    {
        return m_content.text.serial.isEmpty() ? QStringLiteral("an unknown instrument") : m_content.text.serial;
    }

    void line(const QFont &font, qreal height, const QString &what)
    {
        need(height);
        const QFontMetricsF metrics(font, &m_writer);
        text(font, QRectF(0, m_y, m_width, height), Qt::AlignLeft, metrics.elidedText(what, Qt::ElideRight, m_width));
        m_y += height;
    }

    void title()
    {
        const QFontMetricsF metrics(m_title, &m_writer);
        line(m_title, metrics.lineSpacing() * 1.4, QStringLiteral("Report of %1").arg(serialText()));
        line(m_bold, m_row, m_content.text.subject);
        // The labels are bold: measured as they are drawn.
        const QFontMetricsF boldMetrics(m_bold, &m_writer);
        m_labels = 0;
        for (const auto &[label, value] : m_content.text.provenance)
            m_labels = qMax(m_labels, boldMetrics.horizontalAdvance(label + QStringLiteral("  ")));
        m_labels = qMax(m_labels, boldMetrics.horizontalAdvance(QStringLiteral("Signatures:  ")));
        for (const auto &[label, value] : m_content.text.provenance)
            labelled(label, value);
        m_y += m_row;
    }

    // A line of the provenance: its label in bold, then its value.
    // The value wraps at its spaces onto as many lines as it needs: a report never cuts
    // short where it came from or whether a signature holds.
    void labelled(const QString &label, const QString &value)
    {
        const qreal width = m_width - m_labels;
        const qreal margin = qMax(0.0, (m_row - m_bodyMetrics.lineSpacing()) / 2);
        const qreal height = qMax(m_row, m_bodyMetrics.boundingRect(QRectF(0, 0, width, 1e9), Qt::AlignLeft | Qt::TextWordWrap, value).height() + 2 * margin);
        need(height);
        text(m_bold, QRectF(0, m_y, m_labels, m_row), Qt::AlignLeft, label);
        if (m_painter != nullptr) {
            m_painter->setFont(m_body);
            m_painter->drawText(QRectF(m_labels, m_y + margin, width, height - margin), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, value);
        }
        m_y += height;
    }

    void signatures()
    {
        const QList<reports::ReportSignature> &signed_ = *m_content.text.signatures;
        if (signed_.isEmpty())
            labelled(QStringLiteral("Signatures:"), QStringLiteral("not signed"));
        for (qsizetype s = 0; s < signed_.size(); ++s)
            labelled(s == 0 ? QStringLiteral("Signatures:") : QString(), reports::signatureLine(signed_.at(s)));
        m_y += m_row;
    }

    // A history's downloads, a line each, each column as wide as its widest text; the
    // last one (the SHA-256) takes what room is left.
    void downloads()
    {
        const TextTable &table = m_content.text.downloads;
        const QFontMetricsF boldMetrics(m_smallBold, &m_writer);
        const qreal gap = m_smallRow / 2;
        QList<qreal> widths;
        for (const QString &cell : table.header)
            widths << boldMetrics.horizontalAdvance(cell) + gap;
        for (const QStringList &cells : table.rows)
            for (qsizetype c = 0; c < cells.size() && c < widths.size(); ++c)
                widths[c] = qMax(widths[c], m_smallMetrics.horizontalAdvance(cells.at(c)) + gap);
        if (!widths.isEmpty()) {
            widths.last() = 0;
            widths.last() = qMax(m_width / 10, m_width - std::accumulate(widths.begin(), widths.end(), qreal(0)));
        }
        line(m_title, QFontMetricsF(m_title, &m_writer).lineSpacing() * 1.2, QStringLiteral("Downloads"));
        const auto row = [&](const QStringList &cells, const QFont &font) {
            need(m_smallRow);
            qreal x = 0;
            for (qsizetype c = 0; c < cells.size() && c < widths.size() && x < m_width; ++c) {
                const qreal width = qMin(widths.at(c), m_width - x);
                text(font, QRectF(x, m_y, width - gap, m_smallRow), Qt::AlignLeft, m_smallMetrics.elidedText(cells.at(c), Qt::ElideRight, width - gap));
                x += width;
            }
            m_y += m_smallRow;
        };
        m_onNewPage = [&] { row(table.header, m_smallBold); };
        row(table.header, m_smallBold);
        for (const QStringList &cells : table.rows)
            row(cells, m_small);
        m_onNewPage = {};
        m_y += m_row;
    }

    void plot()
    {
        const qreal height = (m_bottom + m_footHeight) * kPlotShare;
        need(height);
        if (m_painter != nullptr) {
            m_painter->save();
            m_content.drawPlot(*m_painter, QRectF(0, m_y, m_width, height));
            m_painter->restore();
        }
        m_y += height + m_row;
    }

    // One row of a table of even columns, the first left and the others right aligned.
    void tableRow(const QStringList &cells, qsizetype columns, const QFont &font)
    {
        need(m_smallRow);
        const qreal column = m_width / qreal(qMax<qsizetype>(1, columns));
        for (qsizetype c = 0; c < columns; ++c)
            text(font, QRectF(column * qreal(c), m_y, column - m_smallRow / 2, m_smallRow), c == 0 ? Qt::AlignLeft : Qt::AlignRight,
                 m_smallMetrics.elidedText(cells.value(c), Qt::ElideRight, column - m_smallRow / 2));
        m_y += m_smallRow;
    }

    // The statistics on their side: a line for each measure and a column for each log, a
    // few logs side by side, so that every value can be read whole on the page.
    void statistics()
    {
        line(m_title, QFontMetricsF(m_title, &m_writer).lineSpacing() * 1.2, QStringLiteral("Statistics"));
        const TextTable &table = m_content.statistics;
        for (qsizetype first = 0; first < table.rows.size(); first += kLogsSideBySide) {
            const qsizetype last = qMin(first + kLogsSideBySide, table.rows.size());
            const auto measure = [&](qsizetype row) {
                QStringList cells{table.header.at(row)};
                for (qsizetype log = first; log < last; ++log)
                    cells << table.rows.at(log).value(row);
                return cells;
            };
            m_onNewPage = [&] { tableRow(measure(0), 1 + kLogsSideBySide, m_smallBold); };
            for (qsizetype row = 0; row < table.header.size(); ++row)
                tableRow(measure(row), 1 + kLogsSideBySide, row == 0 ? m_smallBold : m_small);
            m_onNewPage = {};
            m_y += m_smallRow;
        }
        m_y += m_row;
    }

    void entryHeader()
    {
        static const QStringList header{QStringLiteral("Entry"), QStringLiteral("Stamp"), QStringLiteral("Time"), QStringLiteral("Reading")};
        entryRow(header, m_bold);
    }

    void entryRow(const QStringList &cells, const QFont &font)
    {
        need(m_row);
        qreal x = 0;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const qreal width = m_width * kEntryColumns[c];
            text(font, QRectF(x, m_y, width - m_row, m_row), c == 3 ? Qt::AlignRight : Qt::AlignLeft, cells.at(c));
            x += width;
        }
        m_y += m_row;
    }

    // One entry's row, drawn at its baseline: the table's bulk, so without a text layout
    // each. The time's day is written once a day.
    void entryLine(const store::LogEntry &entry, const std::optional<EntryTime> &time)
    {
        if (m_painter->font() != m_body)
            m_painter->setFont(m_body);
        const qreal baseline = m_y + (m_row + m_bodyMetrics.ascent() - m_bodyMetrics.descent()) / 2;
        qreal x = 0;
        const auto cell = [&](int column, const QString &text) {
            m_painter->drawText(QPointF(x, baseline), text);
            x += m_width * kEntryColumns[column];
        };
        cell(0, QString::number(entry.Nr));
        cell(1, withoutPadding(entry.Stamp.text()));
        if (time && time->date != m_day) {
            m_day = time->date;
            m_dayText = m_day.toString(Qt::ISODate) + QLatin1Char(' ');
        }
        cell(2, time ? m_dayText + time->time.toString(QStringLiteral("HH:mm")) : QString());
        if (!entry.readingUnreadable) {
            const QString reading = text::singleToText(entry.Reading, m_content.locale);
            m_painter->drawText(QPointF(x + m_width * kEntryColumns[3] - m_row - m_bodyMetrics.horizontalAdvance(reading), baseline), reading);
        }
    }

    void fileLine(qsizetype slot, const store::LogFile &file, const std::optional<QDate> &date)
    {
        QString what = QStringLiteral("Log %1: file %2, logged on %3").arg(slot).arg(file.FileNr).arg(withoutPadding(file.LoggedOn.text()));
        if (date)
            what += QStringLiteral(" (%1)").arg(date->toString(Qt::ISODate));
        what += file.Count() == 1 ? QStringLiteral(", 1 entry") : QStringLiteral(", %1 entries").arg(file.Count());
        const exchange_formats::LogOrigin *origin = size_t(slot) < m_content.origins.size() ? &m_content.origins[size_t(slot)] : nullptr;
        if (origin != nullptr) {
            what += QStringLiteral(", from download %1").arg(origin->downloadId());
            if (origin->partial)
                what += QStringLiteral(", partial");
        }
        m_y += m_row / 2;
        // A log's line never stands alone at the foot of a page.
        need(m_row * 3);
        line(m_bold, m_row, what);
        if (origin == nullptr)
            return;
        // A file that grew between downloads: which brought which of its entries.
        if (origin->broughtBy.size() > 1) {
            QStringList runs;
            qsizetype first = 1;
            for (const exchange_formats::LogOrigin::Run &run : origin->broughtBy) {
                runs << (first == run.lastEntry ? QStringLiteral("%1 from download %2").arg(first).arg(run.downloadId)
                                                : QStringLiteral("%1-%2 from download %3").arg(first).arg(run.lastEntry).arg(run.downloadId));
                first = run.lastEntry + 1;
            }
            line(m_body, m_row, QStringLiteral("Entries ") + runs.join(QStringLiteral(", ")));
        }
        for (const exchange_formats::ConflictingEntry &conflict : origin->conflicts) {
            QString other = withoutPadding(conflict.other.Stamp.text());
            other += conflict.other.readingUnreadable ? QStringLiteral(" unreadable")
                                                      : QLatin1Char(' ') + text::singleToText(conflict.other.Reading, m_content.locale);
            line(m_body, m_row, QStringLiteral("Conflict at entry %1: download %2 has %3").arg(conflict.entry).arg(conflict.downloadId).arg(other));
        }
    }

    void entries()
    {
        need(m_row * 4);
        line(m_title, QFontMetricsF(m_title, &m_writer).lineSpacing() * 1.2, QStringLiteral("Entries"));
        qsizetype slot = 0;
        for (const store::LogFile &file : m_content.store.files()) {
            ++slot;
            const std::optional<QDate> date = loggedDate(file.LoggedOn.text());
            fileLine(slot, file, date);
            if (file.Count() == 0)
                continue;
            m_onNewPage = [&] { entryHeader(); };
            entryHeader();
            EntryClock clock(date);
            for (const store::LogEntry &entry : file.entries()) {
                const std::optional<EntryTime> time = clock.next(entry.Stamp.text());
                if (m_y + m_row > m_bottom)
                    newPage();
                if (m_painter != nullptr)
                    entryLine(entry, time);
                m_y += m_row;
            }
            m_onNewPage = {};
        }
    }

    QPdfWriter &m_writer;
    QPainter *m_painter;
    const ReportContent &m_content;
    int m_pageCount;
    QFont m_body, m_bold, m_small, m_smallBold, m_title;
    QFontMetricsF m_bodyMetrics, m_smallMetrics;
    qreal m_width = 0;
    qreal m_bottom = 0;
    qreal m_footHeight = 0;
    qreal m_row = 0;
    qreal m_smallRow = 0;
    qreal m_y = 0;
    qreal m_labels = 0; // the width of the provenance's labels
    int m_page = 1;
    QDate m_day;      // the day of the last entry row drawn, and its text
    QString m_dayText;
    std::function<void()> m_onNewPage; // a table's header again at the top of each page
};

} // namespace

QPageSize::PageSizeId reportPageSize(const QLocale &locale)
{
    return locale.measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4;
}

void writePdfReport(QIODevice &out, const ReportContent &content)
{
    QPdfWriter writer(&out);
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(reportPageSize(content.locale)));
    writer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("Report of %1").arg(content.text.serial));
    writer.setCreator(QStringLiteral("LMRK %1").arg(QCoreApplication::applicationVersion()));

    ReportPages counting(writer, nullptr, content, 0);
    counting.lay();
    QPainter painter;
    if (!painter.begin(&writer))
        throw text::Failure(QStringLiteral("the PDF cannot be started: ") + out.errorString());
    ReportPages(writer, &painter, content, counting.pages()).lay();
    if (!painter.end())
        throw text::Failure(QStringLiteral("the PDF cannot be finished: ") + out.errorString());
}

void exportPdfReport(const QString &path, const ReportContent &content)
{
    exchange_formats::writeReplacing(path, [&](QIODevice &out) { writePdfReport(out, content); });
}

} // namespace lmrk::drawing
