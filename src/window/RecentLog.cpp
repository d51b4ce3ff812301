#include "RecentLog.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <deque>

namespace lmrk::window::recentLog {

namespace {

constexpr QLatin1StringView kOwnCategories("lmrk.");

// The types a category can be opened for (a fatal message is always printed), and for
// each, whether the user's logging rules print it.
constexpr std::array<QtMsgType, 4> kTypes{QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg};
using Printed = std::array<bool, kTypes.size()>;

struct Kept
{
    QMutex mutex;
    std::deque<QString> lines;
    qsizetype capacity = 0;
    QHash<QByteArray, Printed> printed; // the program's own categories only
    QtMessageHandler previousHandler = nullptr;
    QLoggingCategory::CategoryFilter previousFilter = nullptr;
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

bool isOwn(const char *category)
{
    return category != nullptr && QLatin1StringView(category).startsWith(kOwnCategories);
}

// The program's own categories log what a bug report needs at debug level, which the
// rules do not print by default: each is opened for every type, and what the rules
// would have printed is noted, so that the handler prints no more than before.
void openOwnCategories(QLoggingCategory *category)
{
    Kept &k = kept();
    // Installing calls this on every category there is before the filter it replaces is
    // known; those have had the rules applied already.
    if (k.previousFilter != nullptr)
        k.previousFilter(category);
    if (!isOwn(category->categoryName()))
        return;
    Printed printed{};
    for (std::size_t i = 0; i < kTypes.size(); ++i)
        printed[i] = category->isEnabled(kTypes[i]);
    {
        QMutexLocker lock(&k.mutex);
        k.printed.insert(QByteArray(category->categoryName()), printed);
    }
    for (QtMsgType type : kTypes)
        category->setEnabled(type, true);
}

void keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Kept &k = kept();
    bool print = true;
    if (isOwn(context.category)) {
        const QLatin1StringView category(context.category);
        QMutexLocker lock(&k.mutex);
        k.lines.push_back(category + QStringLiteral(": ") + typeName(type) + QStringLiteral(": ") + message);
        while (qsizetype(k.lines.size()) > k.capacity)
            k.lines.pop_front();
        const auto rules = k.printed.constFind(QByteArray(context.category));
        const auto slot = std::find(kTypes.cbegin(), kTypes.cend(), type);
        if (rules != k.printed.cend() && slot != kTypes.cend())
            print = (*rules)[std::size_t(slot - kTypes.cbegin())];
    }
    if (print && k.previousHandler != nullptr)
        k.previousHandler(type, context, message);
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
    k.previousHandler = qInstallMessageHandler(keep);
    k.previousFilter = QLoggingCategory::installFilter(openOwnCategories);
}

QStringList lines()
{
    Kept &k = kept();
    QMutexLocker lock(&k.mutex);
    return QStringList(k.lines.cbegin(), k.lines.cend());
}

} // namespace lmrk::window::recentLog
