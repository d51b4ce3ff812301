/*
 * Writes to one output descriptor and prepares the text for it. The constructor decides once
 * whether the descriptor is a terminal that can redraw a line. write() pushes every byte out, or
 * returns an error number instead of ending the program. lineBytes() builds an encoded line from
 * printable(), which shows control characters as escapes. fittedLine() and alignedTable() shape
 * text for the terminal's width and for columns.
 */
#include "TerminalOutput.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lmrk::cli {

namespace {
bool isControl(char16_t c)
{
    // C0 characters other than TAB, then DEL and the C1 range 0x7f..0x9f: ESC (0x1b) counts, while
    // 0xa0 does not.
    return (c < 0x20 && c != u'\t') || (c >= 0x7f && c < 0xa0);
}
} // namespace

// A terminal that cannot move its cursor is written to as a file is.
TerminalOutput::TerminalOutput(int fd)
    : m_fd(fd), m_terminal(::isatty(fd) == 1 && qEnvironmentVariable("TERM") != QLatin1String("dumb"))
{
}

int TerminalOutput::columns() const
{
    winsize size{};
    // On a pipe or a file the ioctl fails, so the result is 0 there.
    return ::ioctl(m_fd, TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
}

int TerminalOutput::write(const QByteArray &bytes) const
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked for, so each pass resumes at `done`.
        const ssize_t written = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // A write that took nothing would loop forever, so it counts as an I/O error.
        if (written == 0)
            return EIO;
        done += written;
    }
    return 0;
}

QByteArray TerminalOutput::lineBytes(const QString &line)
{
    return printable(line).toLocal8Bit() + '\n';
}

QString printable(const QString &line)
{
    // Only one trailing CR is dropped; a CR anywhere else is escaped as \x0d.
    const QString text = line.endsWith(u'\r') ? line.chopped(1) : line;
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (isControl(c.unicode()))
            out += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString fittedLine(QStringList parts, int columns)
{
    const qsizetype width = columns - 1;
    QString line = parts.join(QStringLiteral(", "));
    if (columns <= 0)
        return line;
    // Index 1 is removed each time, so the last part survives until only the first one is left.
    while (line.size() > width && parts.size() > 1) {
        parts.removeAt(1);
        line = parts.join(QStringLiteral(", "));
    }
    if (line.size() > width)
        line = width > 0 ? line.left(width - 1) + QChar(0x2026) : QString();
    return line;
}

QString alignedTable(const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    for (const QStringList &row : rows) {
        widths.resize(qMax(widths.size(), row.size()));
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = qMax(widths[c], row.at(c).size());
    }
    QString out;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row.at(c).leftJustified(widths[c] + 2) : row.at(c);
        out += line + QLatin1Char('\n');
    }
    return out;
}

} // namespace lmrk::cli
