#include "AutoExport.h"

#include "archive/ArchiveSettings.h"
#include "exchange_formats/TextLines.h"
#include "exchanges/DownloadRecord.h"
#include "link/StatusList.h"
#include "settings/Settings.h"
#include "text/Failure.h"
#include "text/SafeFileName.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

namespace lmrk::session {

using reports::ExportKind;

namespace {

struct KindName
{
    ExportKind kind;
    const char *name;
    const char *suffix;
};

// The names the settings give the kinds, in the order they are listed to the user.
constexpr KindName kKinds[] = {{ExportKind::Report, "report", "_report.txt"},
                               {ExportKind::SavedDatalog, "saved", ".txt"},
                               {ExportKind::Csv, "csv", ".csv"},
                               {ExportKind::CsvSemicolon, "csv-semicolon", "_semicolon.csv"}};

QString knownKinds()
{
    QStringList names;
    for (const KindName &k : kKinds)
        names << QLatin1String(k.name);
    return names.join(QStringLiteral(", "));
}

const QByteArray kWaitingMagic = "LMRK waiting export 1\n";

// A file that waits: where it goes, and its bytes. One file of its own, written whole
// (QSaveFile), so a crash leaves it complete or absent.
struct WaitingExport
{
    QString folder;
    QString name;
    QString suffix;
    QByteArray bytes;
};

QByteArray encodeWaiting(const WaitingExport &e)
{
    return kWaitingMagic + "folder=" + e.folder.toUtf8().toPercentEncoding() + "\nname=" + e.name.toUtf8().toPercentEncoding()
        + "\nsuffix=" + e.suffix.toUtf8().toPercentEncoding() + "\n\n" + e.bytes;
}

std::optional<WaitingExport> decodeWaiting(const QByteArray &data)
{
    if (!data.startsWith(kWaitingMagic))
        return std::nullopt;
    const qsizetype headerEnd = data.indexOf("\n\n", kWaitingMagic.size());
    if (headerEnd < 0)
        return std::nullopt;
    WaitingExport e;
    for (const QByteArray &line : data.mid(kWaitingMagic.size(), headerEnd - kWaitingMagic.size()).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        const QString value = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(eq + 1)));
        const QByteArray key = line.left(eq);
        if (key == "folder")
            e.folder = value;
        else if (key == "name")
            e.name = value;
        else if (key == "suffix")
            e.suffix = value;
    }
    if (e.folder.isEmpty() || e.name.isEmpty())
        return std::nullopt;
    e.bytes = data.mid(headerEnd + 2);
    return e;
}

void keepWaiting(const WaitingExport &e)
{
    const QString folder = waitingExportsFolder();
    if (!QDir().mkpath(folder))
        throw text::Failure(QStringLiteral("Cannot make the folder %1").arg(folder));
    // Named by when it was kept, so that the oldest is written first.
    const QString path = QStringLiteral("%1/%2-%3.export")
                             .arg(folder, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")),
                                  QUuid::createUuid().toString(QUuid::Id128));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw text::Failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = encodeWaiting(e);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw text::Failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// Status lines told on another thread, to be told again on the caller's.
class HeldStatus : public link::StatusList
{
public:
    void ScrollStatus() override {}
    void ClearStatus() override { m_lines.clear(); }

    void tellTo(link::StatusList &status) const
    {
        for (const auto &[line, kind] : m_lines)
            status.AddStatus(line, kind);
        if (!m_lines.isEmpty())
            status.ScrollStatus();
    }

protected:
    void addStatusLine(const QString &line, link::StatusKind kind) override { m_lines.append({line, kind}); }

private:
    QList<std::pair<QString, link::StatusKind>> m_lines;
};

QString fileNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names.join(QStringLiteral(", "));
}

} // namespace

AutoExportSettings AutoExportSettings::fromUserSettings()
{
    using settings::ExportKey;
    const settings::UserSettings user;
    AutoExportSettings s;
    s.folder = user.resolvedPath(user.exportValue(ExportKey::Folder).toString().trimmed());
    const QString pattern = user.exportValue(ExportKey::Name).toString().trimmed();
    if (!pattern.isEmpty())
        s.namePattern = pattern;
    for (const QString &named : user.exportValue(ExportKey::Kinds).toStringList()) {
        const QString kind = named.trimmed().toLower();
        if (kind.isEmpty())
            continue;
        const auto known = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindName &k) { return kind == QLatin1String(k.name); });
        if (known == std::end(kKinds))
            s.unknownKinds << named.trimmed();
        else if (!s.kinds.contains(known->kind))
            s.kinds << known->kind;
    }
    return s;
}

QString exportName(const QString &pattern, const ExportNameFields &fields)
{
    QString name = pattern;
    name.replace(QStringLiteral("{serial}"), fields.serial.trimmed().isEmpty() ? QStringLiteral("LMRK") : fields.serial.trimmed());
    name.replace(QStringLiteral("{date}"), fields.started.toString(QStringLiteral("yyyy-MM-dd")));
    name.replace(QStringLiteral("{time}"), fields.started.toString(QStringLiteral("HHmmss")));
    name.replace(QStringLiteral("{id}"), fields.archiveId ? QString::number(*fields.archiveId) : QStringLiteral("pending"));
    name.replace(QStringLiteral("{port}"), QFileInfo(fields.port).fileName());
    name.replace(QStringLiteral("{host}"), fields.host);
    return text::safeFileName(name, QStringLiteral("LMRK"));
}

QString exportSuffix(ExportKind kind)
{
    for (const KindName &k : kKinds)
        if (k.kind == kind)
            return QLatin1String(k.suffix);
    Q_UNREACHABLE();
}

QString waitingExportsFolder()
{
    return QFileInfo(archive::defaultPath()).absolutePath() + QStringLiteral("/exports-waiting");
}

AutoExported exportDownload(const exchanges::DownloadRecord &record, const store::LogStore &store, std::optional<qint64> archivedAs,
                            link::StatusList &status, const AutoExportSettings &settings)
{
    AutoExported done;
    if (!settings.unknownKinds.isEmpty())
        status.AddStatus(QStringLiteral("Export: the settings name kinds that are not known: %1 (known: %2)")
                             .arg(settings.unknownKinds.join(QStringLiteral(", ")), knownKinds()),
                         link::StatusKind::Warning);
    if (!settings.active())
        return done;
    const QString name = exportName(settings.namePattern, {record.serial, record.startedUtc.toLocalTime(), archivedAs, record.port,
                                                           QSysInfo::machineHostName()});
    const reports::ExportedDownload exported{store, record.serial, reports::storedDebugReport(record, store)};
    QString &whyWaiting = done.whyWaiting;
    QString lost;
    for (const ExportKind kind : settings.kinds) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        reports::writeExport(buffer, kind, exported, QLocale(), record.endedUtc.toLocalTime());
        const WaitingExport file{settings.folder, name, exportSuffix(kind), buffer.data()};
        try {
            if (whyWaiting.isEmpty()) {
                done.written << exchange_formats::writeNewFile(file.folder, file.name, file.suffix, file.bytes);
                continue;
            }
        } catch (const text::Failure &failure) {
            whyWaiting = failure.message();
        }
        try {
            keepWaiting(file);
            ++done.waiting;
        } catch (const text::Failure &failure) {
            lost = failure.message();
        }
    }
    if (!done.written.isEmpty())
        status.AddStatus(QStringLiteral("Exported to %1: %2").arg(settings.folder, fileNames(done.written)));
    if (done.waiting > 0)
        status.AddStatus(QStringLiteral("Export: %1; %2 files wait on this PC and are written there once it can be written")
                             .arg(whyWaiting)
                             .arg(done.waiting),
                         link::StatusKind::Warning);
    if (!lost.isEmpty())
        status.AddStatus(QStringLiteral("Export: %1; not every export was written (the download itself is kept)").arg(lost),
                         link::StatusKind::Warning);
    return done;
}

AutoExported writeWaitingExports(link::StatusList &status)
{
    AutoExported done;
    const QDir folder(waitingExportsFolder());
    const QStringList entries = folder.entryList({QStringLiteral("*.export")}, QDir::Files, QDir::Name);
    if (entries.isEmpty())
        return done;
    QLockFile lock(folder.filePath(QStringLiteral(".lock")));
    if (!lock.tryLock(0))
        return done; // another program writes them now
    QStringList unwritable; // folders that failed once are not tried again in this pass
    QString &whyWaiting = done.whyWaiting;
    for (const QString &entry : entries) {
        QFile file(folder.filePath(entry));
        if (!file.open(QIODevice::ReadOnly)) {
            whyWaiting = QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString());
            ++done.waiting;
            continue;
        }
        const std::optional<WaitingExport> e = decodeWaiting(file.readAll());
        file.close();
        if (!e) {
            // Not ours to write nor to delete: it is set aside with the others' reasons.
            folder.mkpath(QStringLiteral("unreadable"));
            QFile::rename(file.fileName(), folder.filePath(QStringLiteral("unreadable/") + entry));
            status.AddStatus(QStringLiteral("Export: a waiting export could not be read; it was moved to %1")
                                 .arg(folder.filePath(QStringLiteral("unreadable"))),
                             link::StatusKind::Warning);
            continue;
        }
        if (unwritable.contains(e->folder)) {
            ++done.waiting;
            continue;
        }
        try {
            done.written << exchange_formats::writeNewFile(e->folder, e->name, e->suffix, e->bytes);
            file.remove();
        } catch (const text::Failure &failure) {
            unwritable << e->folder;
            whyWaiting = failure.message();
            ++done.waiting;
        }
    }
    if (!done.written.isEmpty())
        status.AddStatus(QStringLiteral("Exported what waited: %1").arg(done.written.join(QStringLiteral(", "))));
    if (done.waiting > 0)
        status.AddStatus(QStringLiteral("Export: %1; %2 files still wait on this PC").arg(whyWaiting).arg(done.waiting),
                         link::StatusKind::Warning);
    return done;
}

AutoExported exportAfterDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                 std::optional<qint64> archivedAs, link::StatusList &status)
{
    const AutoExportSettings settings = AutoExportSettings::fromUserSettings();
    HeldStatus held;
    AutoExported done;
    const std::unique_ptr<QThread> writer(QThread::create([&] {
        writeWaitingExports(held);
        if (record.kind != exchanges::DownloadRecord::Kind::None)
            done = exportDownload(record, store, archivedAs, held, settings);
    }));
    QEventLoop wait;
    QObject::connect(writer.get(), &QThread::finished, &wait, &QEventLoop::quit);
    writer->start();
    wait.exec();
    writer->wait();
    held.tellTo(status);
    return done;
}

} // namespace lmrk::session
