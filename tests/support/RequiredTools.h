#pragma once

#include <QStandardPaths>
#include <QString>
#include <QStringList>

// The tools a test runs, from the Debian `package` that scripts/setup installs: the empty
// text when every one is on the PATH, otherwise a failure that names those missing. A
// test fails on it rather than skip, so no check goes unrun without a word.
inline QString missingTools(const QStringList &tools, const QString &package)
{
    QStringList missing;
    for (const QString &tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    }
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("not installed: %1 (the package %2; scripts/setup installs it)").arg(missing.join(QStringLiteral(", ")), package);
}
