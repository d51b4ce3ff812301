/*
 * Splits the lines of a LineReader into CSV records of byte fields. next() walks each line in one
 * of three states: inside quotes, just after a closing quote, or plain. It appends runs of bytes
 * to the current field, and a separator opens the next field. A quoted field still open at a line
 * end pulls in the next line after appending an LF. The field buffers are kept from record to
 * record, and newField empties them for reuse.
 */
#include "CsvTokenizer.h"

#include "TextLines.h"

#include <algorithm>

namespace lmrk::exchange_formats {

// The list grows only when a record has more fields than any before. resize(0) empties the field
// but keeps its buffer.
QByteArray &CsvTokenizer::newField()
{
    if (m_count == m_fields.size())
        m_fields.emplace_back();
    QByteArray &field = m_fields[m_count++];
    field.resize(0);
    return field;
}

bool CsvTokenizer::next()
{
    QByteArrayView line;
    if (!m_lines.next(line))
        return false;
    // The starting line is kept for errors about the whole record, such as its length.
    m_recordLine = m_lines.number();
    m_count = 0;
    QByteArray *field = &newField();
    qsizetype rowBytes = 0;
    bool inQuotes = false;
    bool afterClosingQuote = false;
    const auto isPlain = [this](char c) { return c != m_separator && c != '"' && c != '\r'; };
    for (;;) {
        // Each line counts its bytes plus one for its end. With a limit of 65536, two lines of
        // 40000 bytes reach 80002 and fail at the record's first line.
        rowBytes += line.size() + 1;
        if (rowBytes > m_rowLimit)
            throw atLine(m_recordLine, QStringLiteral("a row longer than %1 bytes").arg(m_rowLimit));
        for (qsizetype i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (inQuotes) {
                // Inside quotes, the run up to the next quote is copied at once, CR and separators
                // included.
                qsizetype end = i;
                while (end < line.size() && line[end] != '"')
                    ++end;
                field->append(line.sliced(i, end - i));
                i = end;
                if (i == line.size())
                    break;
                // A doubled quote adds one quote and stays inside the field; a single quote closes
                // it.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field->append('"');
                    ++i;
                } else {
                    inQuotes = false;
                    afterClosingQuote = true;
                }
            } else if (c == m_separator) {
                field = &newField();
                afterClosingQuote = false;
            } else if (c == '\r' && i == line.size() - 1 && m_lines.endedByLf()) {
                break;
            } else if (afterClosingQuote) {
                throw atLine(m_lines.number(), QStringLiteral("text after the closing quote of a field"));
            } else if (c == '"') {
                if (!field->isEmpty())
                    throw atLine(m_lines.number(), QStringLiteral("a quote inside a field that does not start with one"));
                inQuotes = true;
            } else if (c == '\r') {
                throw atLine(m_lines.number(), QStringLiteral("a CR that does not end the line"));
            } else {
                qsizetype end = i + 1;
                while (end < line.size() && isPlain(line[end]))
                    ++end;
                field->append(line.sliced(i, end - i));
                i = end - 1;
            }
        }
        if (!inQuotes)
            return true;
        // Going on needs an LF-ended line and another line. When the last line ended with an LF,
        // the error is placed one line past it.
        if (!m_lines.endedByLf() || !m_lines.next(line))
            throw atLine(m_lines.number() + (m_lines.endedByLf() ? 1 : 0), QStringLiteral("the file ends inside a quoted field"));
        field->append('\n');
    }
}

QByteArray csvField(QByteArray text, char separator)
{
    // If no byte needs quoting, the text is returned as it is; otherwise it is quoted with its
    // quotes doubled, which next() reads back as the same bytes.
    const auto special = [separator](char c) { return c == separator || c == '"' || c == '\r' || c == '\n'; };
    if (std::none_of(text.cbegin(), text.cend(), special))
        return text;
    return '"' + text.replace("\"", "\"\"") + '"';
}

} // namespace lmrk::exchange_formats
