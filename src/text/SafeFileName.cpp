#include "SafeFileName.h"

namespace lmrk::text {

namespace {

bool safeInFileName(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_')
        || c == QLatin1Char('.');
}

} // namespace

QString safeFileName(const QString &text, const QString &whenEmpty)
{
    QString safe = text;
    for (QChar &c : safe) {
        if (!safeInFileName(c))
            c = QLatin1Char('_');
    }
    // No hidden file, and no name made only of what was replaced.
    while (safe.startsWith(QLatin1Char('.')) || safe.startsWith(QLatin1Char('_')))
        safe.remove(0, 1);
    return safe.isEmpty() ? whenEmpty : safe;
}

} // namespace lmrk::text
