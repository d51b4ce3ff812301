/*
 * Builds and asks for file names for saving. It suggests a name from an instrument serial and a
 * date, adds the chosen filter's suffix to a bare name, and keeps the last folder used for each
 * kind. askFileToWrite combines these around the save dialog and asks again when adding the suffix
 * lands on an existing file.
 */
#include "FileNames.h"

#include "WindowServices.h"
#include "text/SafeFileName.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lmrk::window {

namespace {

constexpr qsizetype kLongestSerial = 40;

} // namespace

QString suggestedFileName(const QString &serial, QDate date, const QString &suffix)
{
    // The serial is trimmed and cut to 40 characters before text::safeFileName makes it fit for a
    // file name.
    const QString safe = text::safeFileName(serial.trimmed().left(kLongestSerial), QStringLiteral("LMRK"));
    return safe + QLatin1Char('_') + date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('.') + suffix;
}

QString withSuffix(const QString &path, const QString &suffix)
{
    const QFileInfo info(path);
    // An empty path, a folder or a name with a suffix is returned as is. Otherwise a suffix is
    // added: with suffix csv, "log" becomes "log.csv" and "log." becomes "log.csv", without a
    // doubled dot.
    if (path.isEmpty() || info.isDir() || !info.suffix().isEmpty())
        return path;
    return path.endsWith(QLatin1Char('.')) ? path + suffix : path + QLatin1Char('.') + suffix;
}

QString startFolder(settings::Folder kind)
{
    const QString kept = settings::UserSettings().folder(kind);
    // The remembered folder is used only if it still exists as a folder; otherwise Documents is
    // tried, then the home folder.
    if (!kept.isEmpty() && QFileInfo(kept).isDir())
        return kept;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void rememberFolder(settings::Folder kind, const QString &file)
{
    settings::UserSettings().setFolder(kind, QFileInfo(file).absolutePath());
}

QString askFileToWrite(Dialogs &dialogs, QWidget *over, const FileToWrite &file, qsizetype *chosenFilter)
{
    const QString suggested
        = QDir(startFolder(settings::Folder::Save)).filePath(suggestedFileName(file.naming.serial, file.naming.date, file.suffixes.value(0)));
    qsizetype filter = 0;
    const QString answer = dialogs.saveFileName(over, file.filters, file.replace, &filter, suggested);
    if (chosenFilter != nullptr)
        *chosenFilter = filter;
    // The suffix follows the chosen filter. A filter index with no suffix of its own falls back to
    // the first suffix, so two filters sharing one suffix need only that one listed.
    const QString name = withSuffix(answer, file.suffixes.value(filter, file.suffixes.value(0)));
    // The dialog asked about the name as typed; the suffix may name another file.
    if (name != answer && file.replace == Dialogs::Replace::Ask && QFileInfo::exists(name)
        && !dialogs.confirm(over, QStringLiteral("%1 already exists. Replace it?").arg(QDir::toNativeSeparators(name)), QStringLiteral("LMRK")))
        return {};
    return name;
}

QStringList csvFilters(const QString &decimalPoint)
{
    return {QStringLiteral("CSV, comma-separated, decimal point (*.csv)"),
            QStringLiteral("CSV, semicolon-separated, decimal separator \"%1\" (*.csv)").arg(decimalPoint)};
}

} // namespace lmrk::window
