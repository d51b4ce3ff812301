#include "RecentLog.h"

#include <QMutex>
#include <QtGlobal>
#include <deque>

namespace lmrk::window::recentLog {

namespace {

struct Kept
{
    QMutex mutex;
    std::deque<QString> lines;
    qsizetype capacity = 0;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

// The handler is process-wide, so what it keeps is too.
Kept &kept()
{
    static Kept instance;
    return instance;
}

QString typeName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
        return QStringLiteral("critical");
    case QtFatalMsg:
        return QStringLiteral("fatal");
    }
    return QStringLiteral("message");
}

void keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Kept &k = kept();
    const QLatin1StringView category(context.category != nullptr ? context.category : "");
    if (category.startsWith(QLatin1StringView("lmrk."))) {
        QMutexLocker lock(&k.mutex);
        k.lines.push_back(category + QStringLiteral(": ") + typeName(type) + QStringLiteral(": ") + message);
        while (qsizetype(k.lines.size()) > k.capacity)
            k.lines.pop_front();
    }
    if (k.previous != nullptr)
        k.previous(type, context, message);
}

} // namespace

void install(qsizetype lines)
{
    Kept &k = kept();
    {
        QMutexLocker lock(&k.mutex);
        k.capacity = qMax<qsizetype>(1, lines);
        if (k.installed)
            return;
        k.installed = true;
    }
    k.previous = qInstallMessageHandler(keep);
}

QStringList lines()
{
    Kept &k = kept();
    QMutexLocker lock(&k.mutex);
    return QStringList(k.lines.cbegin(), k.lines.cend());
}

} // namespace lmrk::window::recentLog
