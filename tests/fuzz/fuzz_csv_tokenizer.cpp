// The CSV tokenizer alone, on every input. The first byte chooses the separator, the line
// end the fields are written again with, and the row limit; the rest is the CSV.
// - A refusal names a line of the input, or the one after its last.
// - The records take every line in turn: each starts where the one before ended, and
//   takes one line more for each line end inside its fields; none is longer than the limit.
// - A record with no quote in its lines is its one line split at the separator, without
//   the CR of a CR LF.
// - Its fields written again with csvField, and split again, are the same fields.
#include "FuzzCheck.h"
#include "exchange_formats/CsvTokenizer.h"
#include "exchange_formats/TextLines.h"
#include "text/Failure.h"

#include <QBuffer>
#include <cstdint>

using lmrk::exchange_formats::CsvTokenizer;

namespace {

struct Record
{
    qint64 line = 0;
    QList<QByteArray> fields;
};

// Every record of `bytes`; raises the tokenizer's refusal.
QList<Record> tokenize(const QByteArray &bytes, char separator, qsizetype rowLimit)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    lmrk::exchange_formats::LineReader lines(buffer, rowLimit, QStringLiteral("a row longer than the limit"));
    CsvTokenizer tokenizer(lines, separator, rowLimit);
    QList<Record> records;
    while (tokenizer.next()) {
        FUZZ_CHECK(tokenizer.count() == tokenizer.fields().size());
        records.append({tokenizer.line(), tokenizer.fields()});
    }
    return records;
}

// The lines of `bytes` without their LF.
QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast(); // what follows the last LF, or an empty input
    return lines;
}

void checkRecords(const QByteArray &bytes, const QList<Record> &records, char separator, qsizetype rowLimit)
{
    const QList<QByteArray> lines = linesOf(bytes);
    const qsizetype endedByLf = bytes.count('\n');
    qint64 next = 1;
    for (const Record &record : records) {
        FUZZ_CHECK(record.line == next);
        qsizetype span = 1;
        for (const QByteArray &field : record.fields)
            span += field.count('\n');
        FUZZ_CHECK(record.line - 1 + span <= lines.size());
        qsizetype rowBytes = 0;
        bool quoted = false;
        for (qsizetype i = record.line - 1; i < record.line - 1 + span; ++i) {
            rowBytes += lines[i].size() + 1;
            quoted = quoted || lines[i].contains('"');
        }
        FUZZ_CHECK(rowBytes <= rowLimit);
        if (!quoted) {
            QByteArray line = lines[record.line - 1];
            if (record.line <= endedByLf && line.endsWith('\r'))
                line.chop(1);
            FUZZ_CHECK(span == 1);
            FUZZ_CHECK(record.fields == line.split(separator));
        }
        next += span;
    }
    FUZZ_CHECK(next - 1 == lines.size());
}

QByteArray writtenAgain(const QList<Record> &records, char separator, const QByteArray &lineEnd)
{
    QByteArray out;
    for (const Record &record : records) {
        for (qsizetype i = 0; i < record.fields.size(); ++i) {
            if (i > 0)
                out += separator;
            out += lmrk::exchange_formats::csvField(record.fields[i], separator);
        }
        out += lineEnd;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char separator = (data[0] & 1) != 0 ? ';' : ',';
    const QByteArray lineEnd = (data[0] & 2) != 0 ? QByteArray("\n") : QByteArray("\r\n");
    constexpr qsizetype kRowLimits[] = {32, 256, 4096, 65536};
    const qsizetype rowLimit = kRowLimits[(data[0] >> 2) & 3];
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    QList<Record> records;
    try {
        records = tokenize(bytes, separator, rowLimit);
    } catch (const lmrk::text::Failure &failure) {
        fuzzing::checkRefusalNamesLine(failure.message(), bytes);
        return 0;
    }
    checkRecords(bytes, records, separator, rowLimit);

    const QByteArray again = writtenAgain(records, separator, lineEnd);
    const qsizetype anyRow = again.size() + 1;
    QList<Record> reread;
    try {
        reread = tokenize(again, separator, anyRow);
    } catch (const lmrk::text::Failure &) {
        FUZZ_CHECK(!"fields written again cannot be split again");
    }
    checkRecords(again, reread, separator, anyRow);
    FUZZ_CHECK(reread.size() == records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        FUZZ_CHECK(reread[i].fields == records[i].fields);
    return 0;
}
