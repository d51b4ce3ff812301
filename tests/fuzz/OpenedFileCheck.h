#pragma once

#include "FuzzCheck.h"
#include "SameLogs.h"
#include "exchange_formats/CsvFile.h"
#include "exchange_formats/LogFileReader.h"
#include "exchange_formats/SavedDatalogFile.h"
#include "text/Failure.h"

#include <QBuffer>
#include <limits>

namespace fuzzing {

using lmrk::exchange_formats::CsvOptions;
using lmrk::exchange_formats::OpenedLogs;

inline OpenedLogs openBytes(const QByteArray &bytes, const QLocale &locale)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return lmrk::exchange_formats::readLogFile(buffer, locale, std::numeric_limits<qint64>::max());
}

// The logs written again in the format they came in.
inline QByteArray writtenAgain(const OpenedLogs &opened, const CsvOptions &csv)
{
    if (opened.format == OpenedLogs::Format::SavedDatalog) {
        return lmrk::exchange_formats::savedDatalogBytes(opened.store, QDateTime(QDate(2006, 3, 5), QTime(14, 7, 9)), QStringLiteral(":"),
                                                         QLocale::c());
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CsvOptions options = csv;
    options.serial = opened.serial;
    lmrk::exchange_formats::writeCsv(buffer, opened.store, options);
    return buffer.data();
}

// Opens `bytes`. A refusal names a line of the input, or the one after its last; a file
// that opens keeps every file's count in step with its entries, is written again in its
// format, reads back to the same logs (the saved file's readings to seven digits) and
// serial, and writes the same bytes a second time.
inline void checkOpenedFile(const QByteArray &bytes, const CsvOptions &csv)
{
    OpenedLogs opened;
    try {
        opened = openBytes(bytes, csv.locale);
    } catch (const lmrk::text::Failure &failure) {
        checkRefusalNamesLine(failure.message(), bytes);
        return;
    }
    const QByteArray again = writtenAgain(opened, csv);
    OpenedLogs reread;
    try {
        reread = openBytes(again, csv.locale);
    } catch (const lmrk::text::Failure &) {
        FUZZ_CHECK(!"what was written again cannot be read");
    }
    const bool saved = opened.format == OpenedLogs::Format::SavedDatalog;
    FUZZ_CHECK(reread.format == opened.format);
    FUZZ_CHECK(logsDifference(reread.store, opened.store, saved).isEmpty());
    FUZZ_CHECK(reread.serial == opened.serial);
    FUZZ_CHECK(writtenAgain(reread, csv) == again);
}

} // namespace fuzzing
