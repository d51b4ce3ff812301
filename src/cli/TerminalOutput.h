#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace lmrk::cli {

// Standard output's reader went away (a pipe closed at its far end, as `| head -1` closes
// it): the command ends quietly, with OutputClosed.
struct StandardOutputClosed
{
};

// Standard output could not take the text for another reason (a full disk): the command
// ends with OutputNotWritten and `reason`.
struct StandardOutputFailed
{
    QString reason;
};

// One output descriptor (standard output or standard error) that may be a terminal, a
// pipe or a file. Writing never ends the program: a reader that went away only loses the
// text, and write() says so.
class TerminalOutput
{
public:
    explicit TerminalOutput(int fd);

    // A terminal that can redraw a line in place (not TERM=dumb).
    bool isTerminal() const { return m_terminal; }

    // The terminal's width in columns now (it follows a resize); 0 when not known.
    int columns() const;

    // Writes all of `bytes` now. 0 when all was written, else the system's error number
    // (EPIPE: the reader went away).
    int write(const QByteArray &bytes) const;

    // `line` as printable text followed by a line end, in the user's encoding.
    static QByteArray lineBytes(const QString &line);

private:
    int m_fd;
    bool m_terminal;
};

// A status line as a terminal may show it: its own line end (the CR the instrument ends
// lines with) dropped, and every control character other than TAB written as \xNN, so
// that no text from the instrument can steer the terminal.
QString printable(const QString &line);

// `parts` joined by ", " in a line that leaves the last of `columns` free (where some
// terminals wrap): the parts after the first are left out from the second on until the
// line fits (the first says what the line is, the last what is most wanted), and a first
// part that alone is too long is cut, ending in "…". As it is when `columns` is 0.
QString fittedLine(QStringList parts, int columns);

// Rows of cells as aligned columns, two spaces apart, one row a line.
QString alignedTable(const QList<QStringList> &rows);

} // namespace lmrk::cli
