#pragma once

#include "store/LogStore.h"
#include "text/TextRules.h"

#include <QString>
#include <cstring>

// The first difference between the logs of two stores, or the empty text when they hold
// the same files in the same slots (slot 0 included) with the same numbers, dates and
// entries. Readings are compared bit for bit, whether each could be read included, or
// with `asSaved` as the saved datalog file writes them (seven significant digits, 0 for
// one that could not be read).
inline QString logsDifference(const lmrk::store::LogStore &a, const lmrk::store::LogStore &b, bool asSaved = false)
{
    using lmrk::store::LogEntry;
    using lmrk::store::LogFile;
    if (a.FilesDownloaded != b.FilesDownloaded)
        return QStringLiteral("%1 files against %2").arg(a.FilesDownloaded).arg(b.FilesDownloaded);
    for (int i = 0; i <= a.FilesDownloaded; ++i) {
        const LogFile &x = a.LogFiles[size_t(i)];
        const LogFile &y = b.LogFiles[size_t(i)];
        const QString slot = QStringLiteral("slot %1: ").arg(i);
        if (x.FileNr != y.FileNr || x.LoggedOn.text() != y.LoggedOn.text())
            return slot + QStringLiteral("file %1 \"%2\" against %3 \"%4\"").arg(x.FileNr).arg(x.LoggedOn.text()).arg(y.FileNr).arg(y.LoggedOn.text());
        if (x.Count() != y.Count())
            return slot + QStringLiteral("%1 entries against %2").arg(x.Count()).arg(y.Count());
        for (qsizetype j = 1; j <= x.Count(); ++j) {
            const LogEntry &e = x.entry(j);
            const LogEntry &f = y.entry(j);
            const bool sameReading = asSaved ? lmrk::text::singleToText(e.Reading, QLocale::c()) == lmrk::text::singleToText(f.Reading, QLocale::c())
                                             : std::memcmp(&e.Reading, &f.Reading, sizeof(float)) == 0
                    && e.readingUnreadable == f.readingUnreadable;
            const auto reading = [](const LogEntry &entry) {
                return entry.readingUnreadable ? QStringLiteral("(unreadable)") : QString::number(double(entry.Reading), 'g', 9);
            };
            if (e.Nr != f.Nr || e.Stamp.text() != f.Stamp.text() || !sameReading)
                return slot + QStringLiteral("entry %1: %2 \"%3\" %4 against %5 \"%6\" %7")
                                  .arg(j).arg(e.Nr).arg(e.Stamp.text()).arg(reading(e))
                                  .arg(f.Nr).arg(f.Stamp.text()).arg(reading(f));
        }
    }
    return QString();
}
