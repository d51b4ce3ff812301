// Two properties of the CSV, on every input.
// Opening any rows under the header of a CSV export: nothing crashes, a refusal names a
// line of the file, and what opens exports again to a CSV that opens to the same logs.
// The first byte chooses the flavour and the locale (decimal point or comma).
// Any store a download could fill, built from the same bytes, exported in either flavour
// and opened, is the same store: every file, entry, text byte and reading bit, and the serial.
#include "OpenedFileCheck.h"
#include "exchanges/ListingFields.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

using lmrk::exchange_formats::CsvFlavour;

namespace {

// The bytes of the input, taken from the front; zeros once they run out.
class Bytes
{
public:
    Bytes(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_at >= m_size; }
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    qint16 number() { return qint16(next() | next() << 8); }
    // Up to `longest` characters, each of one byte, as the instrument's text.
    QString text(int longest)
    {
        QString out;
        for (int n = next() % (longest + 1); n > 0; --n)
            out += QChar(next());
        return out;
    }
    float reading()
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = bits << 8 | next();
        const float value = std::bit_cast<float>(bits);
        return std::isfinite(value) ? value : 0.0f;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A store as a download fills it: entries before any file go to slot 0, a file may
// have none, numbers and texts are whatever the instrument sent.
lmrk::store::LogStore storeFrom(Bytes &bytes)
{
    lmrk::store::LogStore store;
    while (!bytes.atEnd()) {
        if (bytes.next() % 3 == 0) {
            lmrk::store::LogFile &file = store.addFile();
            file.FileNr = bytes.number();
            file.LoggedOn = bytes.text(25);
        } else {
            lmrk::store::LogEntry &entry = store.addEntry();
            entry.Nr = bytes.number();
            entry.Stamp = bytes.text(15);
            entry.Reading = bytes.reading();
        }
    }
    return store;
}

void checkStoreRoundTrip(const uint8_t *data, size_t size)
{
    Bytes bytes(data, size);
    fuzzing::CsvOptions options;
    const uint8_t choice = bytes.next();
    options.flavour = (choice & 1) != 0 ? CsvFlavour::SemicolonLocale : CsvFlavour::CommaDot;
    options.locale = (choice & 2) != 0 ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
    options.serial = lmrk::exchanges::serialNumber(bytes.text(10));
    const lmrk::store::LogStore store = storeFrom(bytes);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    lmrk::exchange_formats::writeCsv(buffer, store, options);
    fuzzing::OpenedLogs opened;
    try {
        opened = fuzzing::openBytes(buffer.data(), options.locale);
    } catch (const lmrk::text::Failure &) {
        FUZZ_CHECK(!"an export cannot be opened");
    }
    FUZZ_CHECK(logsDifference(opened.store, store).isEmpty());
    const bool anyRow = store.FilesDownloaded > 0 || store.LogFiles[0].Count() > 0;
    FUZZ_CHECK(opened.serial == (anyRow ? options.serial : QString()));
}

} // namespace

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
    checkStoreRoundTrip(data, size);
    return 0;
}
