// The listing fields and the debug tokenizer on any line: nothing crashes, no field is
// wider than its columns, and a value text never holds a TAB.
#include "FuzzCheck.h"
#include "exchanges/ListingFields.h"
#include "text/Failure.h"

#include <cstdint>

namespace {

template <typename Field>
void tryField(Field field)
{
    try {
        field();
    } catch (const Failure &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    tryField([&] { fields::datalogCount(line); });
    tryField([&] { fields::debugCount(line); });
    tryField([&] { fields::fileNumber(line); });
    tryField([&] { fields::entryNr(line); });
    tryField([&] { fields::reading(line); });
    FUZZ_CHECK(fields::stamp(line).size() <= 5);
    FUZZ_CHECK(fields::loggedOn(line).size() <= 10);

    QString rest = line;
    for (int slot = 0; slot < 5; ++slot) {
        const QString before = rest;
        rest = fields::afterFirstTab(rest);
        FUZZ_CHECK(rest.size() <= before.size());
        tryField([&] { FUZZ_CHECK(!fields::valueText(rest).contains(QLatin1Char('\t'))); });
        tryField([&] { rest = fields::fromFirstTab(rest); });
    }
    return 0;
}
