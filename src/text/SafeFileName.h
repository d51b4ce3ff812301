#pragma once

#include <QString>

namespace lmrk::text {

// `text` made fit to be a file name on every desktop: characters other than letters,
// digits, "-", "_" and "." become "_", and leading dots and "_" are dropped, so that it
// names neither a hidden file nor a folder of its own. `whenEmpty` when nothing is left.
// Text from the instrument or the settings never chooses where a file goes this way.
QString safeFileName(const QString &text, const QString &whenEmpty);

} // namespace lmrk::text
