/*
 * Checks the text rules of lmrk::text with Qt Test: one-based substring and search, reading a
 * number from the front of a text, conversion to 16-bit integers and singles, writing singles and
 * integers as text, fixed-width fields and date-time patterns. Out-of-range or badly formed input
 * is expected to throw Failure. Most checks are a _data slot that fills named rows and a slot of
 * the same name that fetches each row and compares one call with the expected value. No state
 * passes between slots.
 */
#include "text/DateTimePattern.h"
#include "text/Failure.h"
#include "text/FixedText.h"
#include "text/TextRules.h"

#include <QTest>

using namespace lmrk::text;


class TextRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void substrCases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        // Positions count from 1, so start 2 with count 3 of "ABCDEF" takes the 2nd to 4th
        // characters, "BCD".
        QTest::newRow("middle") << "ABCDEF" << 2 << 3 << "BCD";
        // A count reaching past the end is cut there, and a start past the last character gives an
        // empty text rather than a Failure.
        QTest::newRow("count past the end stops there") << "ABC" << 2 << 10 << "BC";
        QTest::newRow("start past the end is empty") << "ABC" << 4 << 2 << "";
        QTest::newRow("zero count") << "ABC" << 1 << 0 << "";
    }
    void substrCases()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(substr(text, start, count), expected);
    }

    void substrToTheEnd()
    {
        // Without a count the rest of the text from start on is taken; start 0 still throws, as it
        // does with a count.
        QCOMPARE(substr(QStringLiteral("ABCDEF"), 4), QStringLiteral("DEF"));
        QCOMPARE(substr(QStringLiteral("ABC"), 4), QString());
        QVERIFY_THROWS_EXCEPTION(Failure, substr(QStringLiteral("ABC"), 0));
    }

    void substrFailures_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        // Start below 1 and any negative count throw, while count 0 is allowed and gives an empty
        // text.
        QTest::newRow("start 0") << 0 << 1;
        QTest::newRow("count -1") << 1 << -1;
        QTest::newRow("negative count") << 1 << -2;
    }
    void substrFailures()
    {
        QFETCH(int, start);
        QFETCH(int, count);
        QVERIFY_THROWS_EXCEPTION(Failure, substr(QStringLiteral("ABC"), start, count));
    }

    void findCases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        // find gives the one-based position of the match, or 0 when there is none; "a\tb\tc" has
        // tabs at 2 and 4, so searching from 3 skips the first.
        QTest::newRow("first") << "a\tb\tc" << "\t" << 1 << 2;
        QTest::newRow("from a later column") << "a\tb\tc" << "\t" << 3 << 4;
        // Matching is exact in case: "Ends" does not match "ends".
        QTest::newRow("exact case") << "Datalog Ends" << "Datalog ends" << 1 << 0;
        QTest::newRow("none") << "abc" << "x" << 1 << 0;
        QTest::newRow("start beyond the end") << "abc" << "c" << 4 << 0;
    }
    void findCases()
    {
        QFETCH(QString, text);
        QFETCH(QString, target);
        QFETCH(int, start);
        QFETCH(int, expected);
        QCOMPARE(find(text, target, start), expected);
    }

    void leadingNumberCases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("plain") << "42" << 42.0;
        QTest::newRow("decimal with CR") << " 98.5\r" << 98.5;
        // Spaces, tabs, CR and LF are skipped wherever they stand, so " 1 2\t3\n4" reads as 1234.
        QTest::newRow("blanks inside are skipped") << " 1 2\t3\n4" << 1234.0;
        QTest::newRow("sign") << "-7.25" << -7.25;
        QTest::newRow("plus sign") << "+3" << 3.0;
        // Reading stops at the first character that cannot continue the number, such as a second
        // point, a colon, a letter or a comma; the comma is never a decimal separator.
        QTest::newRow("second point stops") << "1.2.3" << 1.2;
        QTest::newRow("colon stops") << "12:30" << 12.0;
        QTest::newRow("letter stops") << "12 entries" << 12.0;
        QTest::newRow("E exponent") << "1.5E3" << 1500.0;
        // D works as an exponent letter like E, so "2D-2" is 2 × 10^-2 = 0.02; an exponent letter
        // with no digits after it adds nothing.
        QTest::newRow("D exponent") << "2D-2" << 0.02;
        QTest::newRow("lower-case e with sign") << "2e+2" << 200.0;
        QTest::newRow("exponent letter without digits") << "7E" << 7.0;
        // &H and &O in either case start a hexadecimal or octal number: &H1F is 16 + 15 = 31, and
        // &O78 stops at the 8, leaving 7.
        QTest::newRow("hex") << "&H1F" << 31.0;
        QTest::newRow("lower-case hex") << "&hff" << 255.0;
        QTest::newRow("octal") << "&O17" << 15.0;
        QTest::newRow("octal stops at 8") << "&O78" << 7.0;
        // Text with no number at its front, an empty text or a lone sign reads as 0 rather than
        // failing.
        QTest::newRow("nothing read") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("sign only") << "-" << 0.0;
        QTest::newRow("point first") << ".5" << 0.5;
        QTest::newRow("comma is no separator") << "3,5" << 3.0;
        // A result too small for a double becomes 0, while one too large throws
        // (leadingNumberOverflowFails).
        QTest::newRow("tiny underflows to 0") << "1E-400" << 0.0;
    }
    void leadingNumberCases()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(leadingNumber(text), expected);
    }

    void leadingNumberOverflowFails()
    {
        QVERIFY_THROWS_EXCEPTION(Failure, leadingNumber(QStringLiteral("1E400")));
    }

    void int16Cases_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        // toInt16 rounds halves to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2.
        QTest::newRow("2.5 to even") << 2.5 << 2;
        QTest::newRow("3.5 to even") << 3.5 << 4;
        QTest::newRow("-2.5 to even") << -2.5 << -2;
        QTest::newRow("2.6 up") << 2.6 << 3;
        QTest::newRow("top") << 32767.0 << 32767;
        QTest::newRow("bottom") << -32768.0 << -32768;
        // The range is checked after rounding, so 32767.4 is accepted as 32767.
        QTest::newRow("rounds into range") << 32767.4 << 32767;
    }
    void int16Cases()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(int(toInt16(value)), expected);
    }

    void int16Failures_data()
    {
        QTest::addColumn<double>("value");
        // 32767.5 rounds to the even 32768, one past the top, so it throws; NaN throws too.
        QTest::newRow("above") << 32767.5;
        QTest::newRow("below") << -32769.0;
        QTest::newRow("huge") << 1e30;
        QTest::newRow("nan") << std::nan("");
    }
    void int16Failures()
    {
        QFETCH(double, value);
        QVERIFY_THROWS_EXCEPTION(Failure, toInt16(value));
    }

    void textToInt16Cases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("fails");
        // Unlike leadingNumber, textToInt16 needs the whole text to be a number apart from blanks
        // around it: "3x" fails where leadingNumber gives 3.
        QTest::newRow("number") << "3" << 3 << false;
        QTest::newRow("spaces around") << "  12 " << 12 << false;
        QTest::newRow("decimal half to even") << "2.5" << 2 << false;
        QTest::newRow("exponent") << "1E2" << 100 << false;
        QTest::newRow("hex") << "&H10" << 16 << false;
        QTest::newRow("not a number") << "COM3" << 0 << true;
        QTest::newRow("trailing text") << "3x" << 0 << true;
        QTest::newRow("empty") << "" << 0 << true;
        // A readable number still goes through rounding and the 16-bit range: "2.5" gives 2 and
        // 40000 fails.
        QTest::newRow("too large") << "40000" << 0 << true;
    }
    void textToInt16Cases()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QFETCH(bool, fails);
        if (fails)
            QVERIFY_THROWS_EXCEPTION(Failure, textToInt16(text));
        else
            QCOMPARE(int(textToInt16(text)), expected);
    }

    void singlePrecision()
    {
        // Values up to the float maximum near 3.4E38 pass; a larger magnitude of either sign
        // throws.
        QCOMPARE(toSingle(98.5), 98.5f);
        QCOMPARE(toSingle(3.4e38), 3.4e38f);
        QVERIFY_THROWS_EXCEPTION(Failure, toSingle(1e39));
        QVERIFY_THROWS_EXCEPTION(Failure, toSingle(-1e39));
    }

    void decimalText()
    {
        // decimal writes an integer with no group separators, including values beyond 16 bits.
        QCOMPARE(decimal(0), QStringLiteral("0"));
        QCOMPARE(decimal(-32768), QStringLiteral("-32768"));
        QCOMPARE(decimal(1234567), QStringLiteral("1234567"));
    }

    void singleToTextCases_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        // Singles are written with at most seven significant digits and no trailing zeros or group
        // separators, so 1234.5678 becomes "1234.568" and 100 becomes "100".
        QTest::newRow("point") << 98.5f << "C" << "98.5";
        QTest::newRow("below one") << 0.25f << "C" << "0.25";
        QTest::newRow("whole") << 100.0f << "C" << "100";
        QTest::newRow("zero") << 0.0f << "C" << "0";
        QTest::newRow("negative") << -3.75f << "C" << "-3.75";
        QTest::newRow("seven digits") << 1234.5678f << "C" << "1234.568";
        QTest::newRow("float noise hidden") << 0.1f << "C" << "0.1";
        QTest::newRow("no group separator") << 1234567.0f << "en_US" << "1234567";
        // The decimal separator comes from the locale passed in; de_DE writes a comma, also in
        // exponent form.
        QTest::newRow("comma separator") << 98.5f << "de_DE" << "98,5";
        // Very large or small values are written as mantissa, E, sign and at least two exponent
        // digits: 15000000 is "1.5E+07".
        QTest::newRow("large uses exponent") << 15000000.0f << "C" << "1.5E+07";
        QTest::newRow("small uses exponent") << 0.00001f << "C" << "1E-05";
        QTest::newRow("exponent with comma") << 2.5e-6f << "de_DE" << "2,5E-06";
    }
    void singleToTextCases()
    {
        QFETCH(float, value);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(singleToText(value, QLocale(locale)), expected);
    }

    // The digits a reading shows are those of its shortest text that reads back as the
    // same single, however many noise digits its double has.
    void significantDigitsOfReadings_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("digits");
        QTest::newRow("zero") << 0.0f << 1;
        QTest::newRow("whole ten") << 10.0f << 1;
        QTest::newRow("one decimal") << 98.5f << 3;
        QTest::newRow("two decimals") << 95.25f << 4;
        QTest::newRow("float noise hidden") << 0.1f << 1;
        QTest::newRow("negative") << -2.25f << 3;
        QTest::newRow("small") << 0.00001f << 1;
        // The count never goes above seven: 1.2345678 also gives 7.
        QTest::newRow("at most seven") << 2.889498f << 7;
        QTest::newRow("beyond seven") << 1.2345678f << 7;
    }
    void significantDigitsOfReadings()
    {
        QFETCH(float, value);
        QFETCH(int, digits);
        QCOMPARE(significantDigits(value), digits);
    }

    void fixedWidthFields()
    {
        // A new FixedText<N> is N spaces, shorter text is padded with spaces on the right, and
        // longer text is cut to its first N characters.
        FixedText<15> stamp;
        QCOMPARE(stamp.text(), QString(15, QLatin1Char(' ')));
        stamp = QStringLiteral("12:30");
        QCOMPARE(stamp.text(), QStringLiteral("12:30          "));
        FixedText<5> shortField(QStringLiteral("ABCDEFG"));
        QCOMPARE(shortField.text(), QStringLiteral("ABCDE"));
    }

    void patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        // DD, MM, YYYY, YY, hh, mm and ss are replaced by zero-padded values of the moment below;
        // only a colon in the pattern becomes the separator, so the dots of "DD.MM.YYYY" stay.
        QTest::newRow("clock date") << "DD.MM.YYYY" << ":" << "05.03.2006";
        QTest::newRow("clock time") << "hh:mm:ss" << ":" << "14:07:09";
        QTest::newRow("other separator") << "hh:mm:ss" << "." << "14.07.09";
        QTest::newRow("sync date") << "DD:MM:YY" << ":" << "05:03:06";
        QTest::newRow("saved date") << "DD:MM:YYYY" << "." << "05.03.2006";
        // Characters that form no token, such as "at ", are copied unchanged.
        QTest::newRow("other text copied") << "at hh" << ":" << "at 14";
    }
    void patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        const QDateTime when(QDate(2006, 3, 5), QTime(14, 7, 9));
        QCOMPARE(formatPattern(when, pattern, separator), expected);
    }

    void localeTimeSeparator()
    {
        // The separator comes from the locale's time format: a colon for British English, a dot
        // for Finnish.
        QCOMPARE(timeSeparator(QLocale(QLocale::English, QLocale::UnitedKingdom)), QStringLiteral(":"));
        QCOMPARE(timeSeparator(QLocale(QLocale::Finnish, QLocale::Finland)), QStringLiteral("."));
    }
};

// QTEST_APPLESS_MAIN creates no application object; these checks run no events and need none.
QTEST_APPLESS_MAIN(TextRulesTest)
#include "tst_textrules.moc"
