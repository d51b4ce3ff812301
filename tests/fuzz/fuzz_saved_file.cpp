// Opening any bytes as a saved datalog file (or whatever File, Open... finds them to be):
// nothing crashes, a refusal names a line of the file, and what opens saves again to a
// file that opens to the same logs.
#include "OpenedFileCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::checkOpenedFile(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), fuzzing::CsvOptions{});
    return 0;
}
