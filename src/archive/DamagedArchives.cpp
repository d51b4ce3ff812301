/*
 * Keeps one process-wide record, behind a single mutex, of the places refused as damaged and of
 * the SQLite paths already opened once. Each function holds the lock for its whole read or change,
 * so firstOpening's test and insert cannot interleave and only one caller per path ever sees true.
 */
#include "DamagedArchives.h"

#include <QMutex>
#include <QSet>

namespace lmrk::archive {

namespace {

struct ProcessArchives
{
    QMutex mutex;
    QSet<QString> damaged;
    QSet<QString> checked;
};

ProcessArchives &processArchives()
{
    static ProcessArchives archives;
    return archives;
}

} // namespace

bool isRefused(const QString &where)
{
    ProcessArchives &archives = processArchives();
    const QMutexLocker lock(&archives.mutex);
    return archives.damaged.contains(where);
}

void refuseFromNowOn(const QString &where)
{
    ProcessArchives &archives = processArchives();
    const QMutexLocker lock(&archives.mutex);
    archives.damaged.insert(where);
}

bool firstOpening(const QString &path)
{
    ProcessArchives &archives = processArchives();
    const QMutexLocker lock(&archives.mutex);
    if (archives.checked.contains(path))
        return false;
    archives.checked.insert(path);
    return true;
}

} // namespace lmrk::archive
