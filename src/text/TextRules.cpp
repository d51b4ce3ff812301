/*
 * Turns instrument text into numbers and numbers into display text, and offers column helpers over
 * QString that count from 1. numberAtFront() reads through NumberReader, which hides spaces, TABs
 * and LFs. It builds an ASCII copy of the number for std::from_chars, so no C library locale takes
 * part. leadingNumber() turns "nothing read" into 0, and textToInt16() checks the whole text with
 * a regular expression before reading it. Values that cannot be converted raise a content Failure.
 * withDigits() formats with up to seven significant digits and puts in the locale's decimal point
 * afterwards.
 */
#include "TextRules.h"

#include "Failure.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace lmrk::text {

QString substr(const QString &text, qsizetype start, qsizetype count)
{
    // Only the count is checked here; the overload below checks start.
    if (count < 0)
        throw Failure(QStringLiteral("A line is too short for its fields: \"%1\"").arg(text.trimmed().left(60)));
    return substr(text, start).left(count);
}

QString substr(const QString &text, qsizetype start)
{
    if (start < 1)
        throw Failure(QStringLiteral("A line lacks the field at column %1: \"%2\"").arg(start).arg(text.trimmed().left(60)));
    // Column 1 is index 0: start 3 on "abcdef" gives "cdef", and a start past the end gives empty
    // text.
    return start > text.size() ? QString() : text.mid(start - 1);
}

qsizetype find(const QString &text, const QString &target, qsizetype start)
{
    if (start < 1 || start > text.size())
        return 0;
    // indexOf gives -1 when the target is absent, so adding 1 gives 0; it also turns a 0-based
    // index into a column, so "b" in "abc" is at index 1, column 2.
    return text.indexOf(target, start - 1, Qt::CaseSensitive) + 1;
}

namespace {

bool isSkipped(QChar c)
{
    return c == QLatin1Char(' ') || c == TAB || c == LF;
}

// Reads the text as a stream of characters with the skipped ones taken out.
class NumberReader
{
public:
    // Skipping in the constructor makes peek() see the first kept character at once.
    explicit NumberReader(const QString &text) : m_text(text) { skip(); }

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }
    // Skipping again after each step means peek() never stands on a space, TAB or LF; so "1 2"
    // reads as 12.
    void next() { ++m_pos; skip(); }

    bool take(QLatin1Char wanted, bool ignoreCase = false)
    {
        const QChar c = peek();
        // With ignoreCase, upper-case forms are compared, so "&h" is taken like "&H".
        if (c == wanted || (ignoreCase && c.toUpper() == QChar(wanted).toUpper())) {
            next();
            return true;
        }
        return false;
    }

private:
    void skip()
    {
        while (!atEnd() && isSkipped(m_text.at(m_pos)))
            ++m_pos;
    }

    const QString &m_text;
    qsizetype m_pos = 0;
};

int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isDecimalDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

std::optional<double> radixNumber(NumberReader &reader, int radix)
{
    double value = 0;
    bool anyDigit = false;
    // The loop stops at the first character that is no digit of the radix. With radix 8, '8' gives
    // digitValue 8 and ends it; "&O17" gives 1 * 8 + 7 = 15.
    for (int digit = digitValue(reader.peek()); digit >= 0 && digit < radix; digit = digitValue(reader.peek())) {
        value = value * radix + digit;
        anyDigit = true;
        reader.next();
    }
    // "&H" with no digit after it reads as nothing, not as 0.
    return anyDigit ? std::optional(value) : std::nullopt;
}

} // namespace

double leadingNumber(const QString &text)
{
    return numberAtFront(text).value_or(0);
}

std::optional<double> numberAtFront(const QString &text)
{
    NumberReader reader(text);
    // "&H" and "&O" choose hex or octal and take no sign; '&' followed by anything else reads
    // nothing.
    if (reader.take(QLatin1Char('&'))) {
        if (reader.take(QLatin1Char('H'), true))
            return radixNumber(reader, 16);
        if (reader.take(QLatin1Char('O'), true))
            return radixNumber(reader, 8);
        return std::nullopt;
    }

    std::string number;
    // A plus sign is read but dropped, because std::from_chars does not accept one.
    if (reader.take(QLatin1Char('-')))
        number += '-';
    else
        reader.take(QLatin1Char('+'));

    bool anyDigit = false;
    bool seenPoint = false;
    for (;;) {
        const QChar c = reader.peek();
        if (isDecimalDigit(c)) {
            number += char(c.unicode());
            anyDigit = true;
        } else if (c == QLatin1Char('.') && !seenPoint) {
            number += '.';
            seenPoint = true;
        } else {
            break;
        }
        reader.next();
    }
    // A lone sign or point, as in "-.", reads as nothing.
    if (!anyDigit)
        return std::nullopt;

    const QChar marker = reader.peek().toUpper();
    bool negativeExponent = false;
    // D is accepted as an exponent marker and written as 'e' for from_chars.
    if (marker == QLatin1Char('E') || marker == QLatin1Char('D')) {
        reader.next();
        std::string exponent = "e";
        if (reader.take(QLatin1Char('-'))) {
            exponent += '-';
            negativeExponent = true;
        } else {
            reader.take(QLatin1Char('+'));
        }
        bool exponentDigit = false;
        while (isDecimalDigit(reader.peek())) {
            exponent += char(reader.peek().unicode());
            exponentDigit = true;
            reader.next();
        }
        // A marker with no digits after it is left out of the text, so "2E" reads as 2.
        if (exponentDigit)
            number += exponent;
    }

    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    Q_UNUSED(end);
    // Out of range with a minus in the exponent is taken as too small and gives 0; any other
    // out-of-range value is too large and fails.
    if (error == std::errc::result_out_of_range) {
        if (negativeExponent)
            return 0;
        throw Failure(QStringLiteral("Number too large: %1").arg(text.trimmed().left(40)));
    }
    return value;
}

qint16 toInt16(double value)
{
    // std::rint uses the current rounding mode, half to even by default: 2.5 gives 2 and 3.5 gives
    // 4.
    const double rounded = std::rint(value);
    // The test is written negated so that NaN, which fails every comparison, is refused as well.
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        throw Failure(QStringLiteral("Number %1 does not fit a 16-bit integer").arg(value, 0, 'g', 10));
    return static_cast<qint16>(rounded);
}

qint16 textToInt16(const QString &text)
{
    // Accepts the forms numberAtFront() reads, but it must be the whole text and have no inner
    // spaces; only the decimal forms take a sign.
    static const QRegularExpression wholeNumber(QStringLiteral(
        "^(?:[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[EeDd][+-]?[0-9]+)?|&[Hh][0-9A-Fa-f]+|&[Oo][0-7]+)$"));
    const QString trimmed = text.trimmed();
    if (!wholeNumber.match(trimmed).hasMatch())
        throw Failure(QStringLiteral("\"%1\" is not a number").arg(trimmed.left(40)));
    // " 12.6 " passes and rounds to 13; "12abc" is refused here, though leadingNumber() would give
    // 12 for it.
    return toInt16(leadingNumber(trimmed));
}

float toSingle(double value)
{
    // NaN and infinities are refused along with magnitudes above the largest float; values too
    // small for a float are not refused.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        throw Failure(QStringLiteral("Number %1 does not fit single precision").arg(value, 0, 'g', 10));
    return static_cast<float>(value);
}

QString decimal(qint64 value)
{
    return QString::number(value);
}

QString singleToText(float value, const QLocale &locale)
{
    return sevenDigits(double(value), locale);
}

QString sevenDigits(double value, const QLocale &locale)
{
    return withDigits(value, 7, locale);
}

QString withDigits(double value, int digits, const QLocale &locale)
{
    // -0.0 compares equal to 0 and so also gives "0".
    if (value == 0.0)
        return QStringLiteral("0");
    // 'g' drops trailing zeros and switches to exponent form below 1E-4 or from 10^digits on. With
    // 7 digits, 15000000 gives "1.5e+07", which becomes "1.5E+07".
    QString result = QString::number(value, 'g', std::clamp(digits, 1, 7));
    result.replace(QLatin1Char('e'), QLatin1Char('E'));
    // The point is swapped after formatting, so no group separators come in and only the decimal
    // separator follows the locale.
    result.replace(QLatin1Char('.'), locale.decimalPoint());
    return result;
}

int significantDigits(float value)
{
    // Scientific form: the digits of the mantissa are the significant ones.
    std::array<char, 32> text{};
    // This gives the shortest scientific text that reads back as the same float: 0.1f gives
    // "1e-01", one digit, and 1.0f/3 gives "3.3333334e-01", eight digits, clamped to 7.
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
    // When the text does not fit the 32-character buffer, the full seven digits are assumed.
    if (error != std::errc())
        return 7;
    int digits = 0;
    for (const char *c = text.data(); c != end && *c != 'e'; ++c)
        digits += std::isdigit(static_cast<unsigned char>(*c)) ? 1 : 0;
    // Zero gives "0e+00", one digit.
    return std::clamp(digits, 1, 7);
}

} // namespace lmrk::text
