#pragma once

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QTest>
#include <QtGlobal>

// A long suite run as several ctest entries side by side: each entry sets
// LMRK_SUITE_PART to "K/N", and runs the test functions whose place among the suite's
// test functions (in the order they are declared) is K modulo N. Unset, every function
// runs. A function is never left out: every place falls to one part.
inline bool inThisSuitePart(const QObject &suite)
{
    const QByteArray part = qgetenv("LMRK_SUITE_PART");
    if (part.isEmpty())
        return true;
    const int slash = part.indexOf('/');
    const int mine = part.left(slash).toInt();
    const int parts = part.mid(slash + 1).toInt();
    if (slash < 0 || parts < 1)
        qFatal("LMRK_SUITE_PART must be K/N, not %s", part.constData());
    const QMetaObject *meta = suite.metaObject();
    const QByteArray current = QTest::currentTestFunction();
    int place = 0;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QByteArray name = method.name();
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private || name.endsWith("_data")
            || name == "init" || name == "cleanup" || name == "initTestCase" || name == "cleanupTestCase")
            continue;
        if (name == current)
            return place % parts == mine % parts;
        ++place;
    }
    return true;
}
