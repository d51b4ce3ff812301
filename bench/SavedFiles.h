#pragma once

#include <QByteArray>
#include <QString>

namespace lmrk::bench {

QByteArray fileBytes(const QString &path);

// Lines of a file; 0 for a file that is not there.
qsizetype lineCount(const QString &path);

// The reference for a writer: the same bytes written to a file in one piece, and with
// `synced` its data synced to the disk. Its wall time.
double plainWriteSeconds(const QByteArray &bytes, const QString &path, bool synced = false);

} // namespace lmrk::bench
