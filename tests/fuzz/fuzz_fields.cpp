// The listing fields and the debug tokenizer on any line: nothing crashes, no field is
// wider than its columns, and a value text never holds a TAB.
#include "FuzzCheck.h"
#include "exchanges/ListingFields.h"
#include "text/Failure.h"

#include <cstdint>

using namespace lmrk::exchanges;
using namespace lmrk::text;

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
    tryField([&] { datalogCount(line); });
    tryField([&] { debugCount(line); });
    tryField([&] { fileNumber(line); });
    tryField([&] { entryNr(line); });
    tryField([&] { entryReading(line); });
    FUZZ_CHECK(entryStamp(line).size() <= 5);
    FUZZ_CHECK(loggedOn(line).size() <= 10);

    QString rest = line;
    for (int slot = 0; slot < 5; ++slot) {
        const QString before = rest;
        rest = afterFirstTab(rest);
        FUZZ_CHECK(rest.size() <= before.size());
        tryField([&] { FUZZ_CHECK(!valueText(rest).contains(QLatin1Char('\t'))); });
        tryField([&] { rest = fromFirstTab(rest); });
    }
    return 0;
}
