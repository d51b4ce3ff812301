#include "FileNames.h"

#include "WindowServices.h"
#include "link/PortSetting.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace lmrk::window {

namespace {

constexpr qsizetype kLongestSerial = 40;

QString folderKey(FileDialogKind kind)
{
    return kind == FileDialogKind::Save ? QStringLiteral("Folders/Save") : QStringLiteral("Folders/Open");
}

bool safeInFileName(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_')
        || c == QLatin1Char('.');
}

} // namespace

QString suggestedFileName(const QString &serial, QDate date, const QString &suffix)
{
    QString safe = serial.trimmed().left(kLongestSerial);
    for (QChar &c : safe) {
        if (!safeInFileName(c))
            c = QLatin1Char('_');
    }
    // No hidden file, and no name made only of what was replaced.
    while (safe.startsWith(QLatin1Char('.')) || safe.startsWith(QLatin1Char('_')))
        safe.remove(0, 1);
    if (safe.isEmpty())
        safe = QStringLiteral("LMRK");
    return safe + QLatin1Char('_') + date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('.') + suffix;
}

QString withSuffix(const QString &path, const QString &suffix)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.isDir() || !info.suffix().isEmpty())
        return path;
    return path.endsWith(QLatin1Char('.')) ? path + suffix : path + QLatin1Char('.') + suffix;
}

QString startFolder(FileDialogKind kind)
{
    const QString kept = QSettings(link::kOrganisation, link::kApplication).value(folderKey(kind)).toString();
    if (!kept.isEmpty() && QFileInfo(kept).isDir())
        return kept;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void rememberFolder(FileDialogKind kind, const QString &file)
{
    QSettings settings(link::kOrganisation, link::kApplication);
    settings.setValue(folderKey(kind), QFileInfo(file).absolutePath());
}

QString askFileToWrite(Dialogs &dialogs, const QStringList &filters, const QStringList &suffixes, const QString &serial,
                       QDate date, qsizetype *chosenFilter)
{
    const QString suggested = QDir(startFolder(FileDialogKind::Save)).filePath(suggestedFileName(serial, date, suffixes.value(0)));
    qsizetype filter = 0;
    const QString name = dialogs.saveFileName(filters, &filter, suggested);
    if (chosenFilter != nullptr)
        *chosenFilter = filter;
    return withSuffix(name, suffixes.value(filter, suffixes.value(0)));
}

QStringList csvFilters(const QString &decimalPoint)
{
    return {QStringLiteral("CSV, comma-separated, decimal point (*.csv)"),
            QStringLiteral("CSV, semicolon-separated, decimal separator \"%1\" (*.csv)").arg(decimalPoint)};
}

} // namespace lmrk::window
