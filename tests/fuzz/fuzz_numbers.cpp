// The number rules on any text: nothing crashes, and a float written as text reads back
// as the same value to seven significant digits.
#include "FuzzCheck.h"
#include "text/Failure.h"
#include "text/TextRules.h"

#include <cmath>
#include <cstdint>

using namespace lmrk::text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        lmrk::text::textToInt16(text);
    } catch (const Failure &) {
    }
    double number = 0;
    try {
        number = lmrk::text::leadingNumber(text);
    } catch (const Failure &) {
        return 0;
    }
    // Whatever text leadingNumber accepts, the number it returns is never NaN; a refusal ends the
    // run before the checks that need a number.
    FUZZ_CHECK(!std::isnan(number));
    try {
        const qint16 whole = lmrk::text::toInt16(number);
        // A whole number from toInt16 lies within 0.5 of the number; a refusal is allowed only
        // beyond 32767 in size.
        FUZZ_CHECK(std::fabs(number - whole) <= 0.5);
    } catch (const Failure &) {
        FUZZ_CHECK(std::fabs(number) > 32767.0);
    }
    try {
        const float single = lmrk::text::toSingle(number);
        const QString written = lmrk::text::singleToText(single, QLocale::c());
        const double back = lmrk::text::leadingNumber(written);
        // A relative bound of 1e-6 is seven significant digits: for 1234567 the text read back may
        // differ by about 1.2.
        FUZZ_CHECK(std::fabs(back - double(single)) <= std::fabs(double(single)) * 1e-6);
        FUZZ_CHECK(lmrk::text::singleToText(single, QLocale(QLocale::German)) == QString(written).replace(QLatin1Char('.'), QLatin1Char(',')));
    } catch (const Failure &) {
        // A refusal is allowed only beyond float's largest magnitude, about 3.4e38.
        FUZZ_CHECK(std::fabs(number) > 3.4e38);
    }
    return 0;
}
