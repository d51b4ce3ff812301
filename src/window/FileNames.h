#pragma once

#include "WindowServices.h"
#include "settings/Settings.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace lmrk::window {

// The name a save dialog proposes: the instrument's serial number and the date,
// "LR-04711_2026-12-13.txt". Characters that are not safe in a file name on every
// desktop become "_"; without a usable serial number the name starts with "LMRK".
// `suffix` is given without its dot.
QString suggestedFileName(const QString &serial, QDate date, const QString &suffix);

// `path` with "." + `suffix` added when its file name has no suffix of its own; an
// existing folder is returned as it is, so that writing to it fails as it should.
QString withSuffix(const QString &path, const QString &suffix);

// The folder last used for `kind` while it exists, else the user's documents folder.
QString startFolder(settings::Folder kind);

// Keeps the folder of `file` as the one `kind` starts in next time.
void rememberFolder(settings::Folder kind, const QString &file);

// What the name a save dialog proposes is made of (suggestedFileName).
struct FileNaming
{
    QString serial;
    QDate date;
};

// A file to write, as a save dialog asks for it.
struct FileToWrite
{
    QStringList filters;  // the dialog's filters, the first one selected
    QStringList suffixes; // the suffix of each filter, without its dot
    FileNaming naming;
    Dialogs::Replace replace = Dialogs::Replace::Ask;
};

// The file to write, asked in a save dialog over `over` that proposes the name of
// `file.naming` in the Save folder; the chosen filter's suffix added when the name has
// none. With Replace::Ask a file that exists is returned only once the user has said to
// replace it, also when the suffix added here named it. Empty when cancelled. With
// `chosenFilter`, also the index of the filter chosen.
QString askFileToWrite(Dialogs &dialogs, QWidget *over, const FileToWrite &file, qsizetype *chosenFilter = nullptr);

// The save dialog's filters of the two CSV kinds, comma then semicolon (with the user's
// decimal separator `decimalPoint`).
QStringList csvFilters(const QString &decimalPoint);

} // namespace lmrk::window
