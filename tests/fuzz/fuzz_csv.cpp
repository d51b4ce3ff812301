// Opening any rows under the header of a CSV export: nothing crashes, a refusal names a
// line of the file, and what opens exports again to a CSV that opens to the same logs.
// The first byte chooses the flavour and the locale (decimal point or comma).
#include "OpenedFileCheck.h"

#include <cstdint>

using lmrk::exchange_formats::CsvFlavour;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    fuzzing::CsvOptions options;
    options.flavour = (data[0] & 1) != 0 ? CsvFlavour::SemicolonLocale : CsvFlavour::CommaDot;
    options.locale = (data[0] & 2) != 0 ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
    const char separator = options.flavour == CsvFlavour::CommaDot ? ',' : ';';
    QByteArray bytes;
    for (const char *column : lmrk::exchange_formats::kCsvColumns)
        bytes += column + QByteArray(1, separator);
    bytes.chop(1);
    bytes += "\r\n" + QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    fuzzing::checkOpenedFile(bytes, options);
    return 0;
}
