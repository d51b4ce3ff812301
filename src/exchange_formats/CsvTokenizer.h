#pragma once

#include <QByteArray>
#include <QList>

namespace lmrk::exchange_formats {

class LineReader;

// Splits the lines of a CSV into records of fields, knowing nothing of what the columns
// mean. A record is a line, fields split by `separator` (neither a quote, a CR nor an LF):
// - A field that starts with a quote is quoted: it ends at the next quote that is not
//   doubled, and holds what lies between, a doubled quote as one. The separator, a CR and
//   the end of a line are text inside it; there the record goes on in the next line, and
//   the field keeps the line end as it stood (LF, or CR LF).
// - Outside quotes, a CR is only the first byte of a CR LF line end, and is dropped.
// - A record's lines, each counted with one byte for its line end, take at most
//   `rowLimit` bytes.
// Whatever breaks these rules raises a Failure "line N: why": a quote inside a field that
// does not start with one, text after a closing quote, a CR that does not end its line
// (at the line where it stands), a record beyond the limit (at its first line), the end
// of the file inside a quoted field (at the line after the last, or the last when that
// has no line end).
class CsvTokenizer
{
public:
    CsvTokenizer(LineReader &lines, char separator, qsizetype rowLimit)
        : m_lines(lines), m_separator(separator), m_rowLimit(rowLimit) {}

    // Reads the next record; false at the end of the lines. The fields of a record stay
    // valid until the next call.
    bool next();

    qsizetype count() const { return m_count; }
    const QByteArray &field(qsizetype i) const { return m_fields[i]; }
    QList<QByteArray> fields() const { return m_fields.first(m_count); }

    // The line, numbered from 1, where the last record starts.
    qint64 line() const { return m_recordLine; }

private:
    QByteArray &newField();

    LineReader &m_lines;
    char m_separator;
    qsizetype m_rowLimit;
    QList<QByteArray> m_fields; // kept from record to record, so that their buffers are reused
    qsizetype m_count = 0;
    qint64 m_recordLine = 0;
};

// `text` as one field that CsvTokenizer reads back as `text`: quoted (its quotes doubled)
// where it holds the separator, a quote, a CR or an LF, as it is otherwise.
QByteArray csvField(QByteArray text, char separator);

} // namespace lmrk::exchange_formats
