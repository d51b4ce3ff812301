/*
 * Gathers every PNG under the ":/icons" resource folder, subfolders included, into one icon.
 */
#include "ProgramIcon.h"

#include <QDirIterator>

namespace lmrk::window {

QIcon programIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    return icon;
}

} // namespace lmrk::window
