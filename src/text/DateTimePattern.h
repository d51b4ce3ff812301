#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace lmrk::text {

// The locale's separator between hours and minutes (a colon in most locales).
QString timeSeparator(const QLocale &locale = QLocale());

// Fills a pattern: DD day, MM month, YYYY year, YY two-digit year, hh hour 00-23,
// mm minutes, ss seconds; a colon becomes `separator`; anything else is copied.
QString formatPattern(const QDateTime &when, const QString &pattern, const QString &separator);

} // namespace lmrk::text
