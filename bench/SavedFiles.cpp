/*
 * File helpers for the benches: a whole file's bytes, its newline count, and a timed plain write
 * that a writer's time is measured against.
 */
#include "SavedFiles.h"

#include "BenchFailure.h"

#include <QElapsedTimer>
#include <QFile>

#include <unistd.h>

namespace lmrk::bench {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    return file.readAll();
}

qsizetype lineCount(const QString &path)
{
    QFile file(path);
    // Only '\n' bytes are counted, so a last line with no newline is not counted.
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

double plainWriteSeconds(const QByteArray &bytes, const QString &path, bool synced)
{
    // The timer starts before the open, so the figure covers opening, writing, flushing and, with
    // synced, the fdatasync.
    QElapsedTimer timer;
    timer.start();
    QFile plain(path);
    if (!plain.open(QIODevice::WriteOnly) || plain.write(bytes) != bytes.size() || !plain.flush()
        || (synced && ::fdatasync(plain.handle()) != 0))
        fail(QStringLiteral("cannot write %1").arg(path));
    plain.close();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace lmrk::bench
