#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace lmrk::exchanges {

// The serial number in a "%SER" reply: the reply without the line end and the padding
// around it (CR, LF, spaces and NULs at either end). One instrument has one serial number
// whatever framing its reply came in; it is shown, named, stored and filtered this way.
QString serialNumber(const QString &reply);

// The fields of the instrument's listing lines, by column. Each raises a content
// Failure when its line has no such field or the number does not fit.

// "Printing datalog with N entries": N from column 23 to the length less 30.
qint16 datalogCount(const QString &announcement);

// "Printing debug data with N entries": N from column 26, less the last 8 characters;
// a negative N is a content Failure.
qint16 debugCount(const QString &announcement);

// File header: the number in columns 13-16.
qint16 fileNumber(const QString &header);

// Date line after a file header: columns 16-25.
QString loggedOn(const QString &dateLine);

// Entry line: Nr in columns 6-8, the stamp in 9-13, the reading from column 14 (nullopt
// when no number stands there: the reports show it as the 0 the original reads).
qint16 entryNr(const QString &entry);
QString entryStamp(const QString &entry);
std::optional<float> entryReading(const QString &entry);

// The debug tokenizer's three steps on a value line: skip to after the first TAB; the
// value text before the next TAB; the line from that TAB on.
QString afterFirstTab(const QString &line);
QString valueText(const QString &line);
QString fromFirstTab(const QString &line);

} // namespace lmrk::exchanges
