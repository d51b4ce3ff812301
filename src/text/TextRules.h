#pragma once

#include <QLocale>
#include <QString>
#include <optional>
#include <QtGlobal>

namespace lmrk::text {

// The program's text rules. Columns count from 1. Every conversion that cannot give a
// value raises a Failure (a content failure). Nothing here depends on the C library's
// locale: numbers from the instrument always use a point.

inline constexpr QChar LF = QLatin1Char('\n');
inline constexpr QChar TAB = QLatin1Char('\t');
inline const QString CRLF = QStringLiteral("\r\n");

// Characters from column `start` on, at most `count` of them. A start past the end gives
// the empty text; start < 1 or a negative count is a failure.
QString substr(const QString &text, qsizetype start, qsizetype count);

// Characters from column `start` to the end.
QString substr(const QString &text, qsizetype start);

// Column of the first `target` in `text` at or after column `start`; 0 when there is none.
qsizetype find(const QString &text, const QString &target, qsizetype start = 1);

inline bool contains(const QString &text, const QString &target) { return find(text, target) > 0; }

// The number at the front of a text: spaces, TABs and LFs are skipped wherever they
// stand; sign, digits, one point, an E or D exponent, or &H hex / &O octal. Nothing read
// gives 0. A magnitude beyond a double is a failure.
double leadingNumber(const QString &text);

// The same number, or nullopt where leadingNumber() reads nothing (it gives 0 there).
std::optional<double> numberAtFront(const QString &text);

// Rounds half to even into a 16-bit signed integer; outside that range is a failure.
qint16 toInt16(double value);

// A whole text (apart from surrounding spaces) that is a number, as a 16-bit integer.
qint16 textToInt16(const QString &text);

// Rounds to the nearest float; a magnitude beyond the float range is a failure.
float toSingle(double value);

// Plain decimal digits with a leading "-" for negatives.
QString decimal(qint64 value);

// Seven significant digits, no trailing zeros, the locale's decimal separator, no group
// separators; exponent form below 1E-4 and from 1E7 on (as in 1.5E+07).
QString singleToText(float value, const QLocale &locale = QLocale());

// The same for a value computed in double precision (a mean), rounded once to seven digits.
QString sevenDigits(double value, const QLocale &locale);

// As sevenDigits(), rounded once to `digits` significant digits (1 to 7).
QString withDigits(double value, int digits, const QLocale &locale);

// How many significant digits singleToText() shows of `value`: those of the shortest
// text that reads back as the same single, at most seven; 1 for 0.
int significantDigits(float value);

} // namespace lmrk::text
