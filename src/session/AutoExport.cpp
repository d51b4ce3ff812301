/*
 * Writes downloads automatically into the folder the user settings name, one file for each
 * configured kind, and keeps any file that folder refuses in a waiting folder beside the archive
 * for a later pass. exportDownload renders each kind into memory, tries the target folder, and
 * once one file is refused sends the download's remaining kinds to the waiting folder as files
 * that carry their own folder, name and suffix. writeWaitingExports reads those back oldest first
 * under a lock file, writes or drops them, and moves unreadable ones aside. exportAfterDownload
 * and exportRecovered run these steps on a QThread of their own and replay the status lines
 * gathered there on the caller's thread.
 */
#include "AutoExport.h"

#include "Wake.h"
#include "archive/ArchiveSettings.h"
#include "exchange_formats/TextLines.h"
#include "exchanges/DownloadRecord.h"
#include "link/NextSignal.h"
#include "link/StatusList.h"
#include "settings/Settings.h"
#include "text/Failure.h"
#include "text/SafeFileName.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstring>

namespace lmrk::session {

using reports::ExportKind;

namespace {

// Ties an export kind to the word the settings use for it and the suffix its file gets;
// fromUserSettings, knownKinds and exportSuffix all read kKinds.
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

// Gives the setting words in table order, "report, saved, csv, csv-semicolon", for the warning
// about words the settings use that the table lacks.
QString knownKinds()
{
    QStringList names;
    for (const KindName &k : kKinds)
        names << QLatin1String(k.name);
    return names.join(QStringLiteral(", "));
}

// decodeWaiting rejects any file that does not begin with exactly these bytes, trailing newline
// included.
const QByteArray kWaitingMagic = "LMRK waiting export 1\n";

// A file that waits: where it goes, and its bytes. One file of its own, written whole
// (written aside and renamed), so a crash leaves it complete or absent.
struct WaitingExport
{
    // The target folder as the settings named it when the file was kept, which may differ from
    // what they name now.
    QString folder;
    // The name the pattern gave, without suffix.
    QString name;
    QString suffix;
    QByteArray bytes;
};

// Percent-encoding keeps each header value free of newlines, so the header splits back on '\n' and
// the first blank line ends it; the bytes follow unchanged. Folder "D:/Out" gives the line
// "folder=D%3A%2FOut".
QByteArray encodeWaiting(const WaitingExport &e)
{
    return kWaitingMagic + "folder=" + e.folder.toUtf8().toPercentEncoding() + "\nname=" + e.name.toUtf8().toPercentEncoding()
        + "\nsuffix=" + e.suffix.toUtf8().toPercentEncoding() + "\n\n" + e.bytes;
}

// Gives nullopt for a missing magic line, a header without its closing blank line, or an empty
// folder or name; unknown keys are ignored. Encoded values hold no newline, so the first blank
// line cannot fall inside the header.
std::optional<WaitingExport> decodeWaiting(const QByteArray &data)
{
    if (!data.startsWith(kWaitingMagic))
        return std::nullopt;
    const qsizetype headerEnd = data.indexOf("\n\n", kWaitingMagic.size());
    if (headerEnd < 0)
        return std::nullopt;
    WaitingExport e;
    // Only the text between the magic and the blank line is split into key=value lines.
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
    // The suffix may be empty; without folder or name there is nowhere to write the file.
    if (e.folder.isEmpty() || e.name.isEmpty())
        return std::nullopt;
    // headerEnd + 2 skips both newlines of the blank line, so the bytes start exactly where
    // encodeWaiting put them.
    e.bytes = data.mid(headerEnd + 2);
    return e;
}

// Where a file goes, as the user is told: its folder and the name its pattern gave.
QString destination(const WaitingExport &e)
{
    // Folder "out", name "A1" and suffix ".csv" give "out/A1.csv".
    return e.folder + QLatin1Char('/') + e.name + e.suffix;
}

QString systemReason()
{
    // Reads errno, so each caller zeroes it just before the call it reports on; a failure that
    // sets no errno gives the fixed text instead of a stale reason.
    return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("the system gave no reason");
}

// The kept file is named by the UTC time down to milliseconds and then a fresh UUID, so two files
// kept in the same millisecond still get distinct names. exportDownload catches text::Failure from
// here and counts the file as failed.
void keepWaiting(const WaitingExport &e)
{
    const QString folder = waitingExportsFolder();
    errno = 0;
    // mkpath also succeeds when the folder already exists, so this runs for every kept file.
    if (!QDir().mkpath(folder))
        throw text::Failure(QStringLiteral("Cannot make the folder %1: %2").arg(folder, systemReason()));
    // Named by when it was kept, so that the oldest is written first.
    exchange_formats::writeNewFile(folder,
                                   QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")) + QLatin1Char('-')
                                       + QUuid::createUuid().toString(QUuid::Id128),
                                   QStringLiteral(".export"), encodeWaiting(e));
}

// Status lines told on another thread, to be told again on the caller's.
class HeldStatus : public link::StatusList
{
public:
    // Scrolling is left to tellTo, which scrolls the real list once after replaying.
    void ScrollStatus() override {}
    // Clears only the held lines; the list they are told to later is untouched.
    void ClearStatus() override { m_lines.clear(); }

    // Replays the lines in the order they were added, each with its kind, then scrolls once; with
    // nothing held it neither adds nor scrolls.
    void tellTo(link::StatusList &status) const
    {
        for (const auto &[line, kind] : m_lines)
            status.AddStatus(line, kind);
        if (!m_lines.isEmpty())
            status.ScrollStatus();
    }

protected:
    // Keeps the line for tellTo instead of showing it.
    void addStatusLine(const QString &line, link::StatusKind kind) override { m_lines.append({line, kind}); }

private:
    QList<std::pair<QString, link::StatusKind>> m_lines;
};

// Drops the folders so the status line lists names only: "out/A1.csv" and "out/A1_report.txt" give
// "A1.csv, A1_report.txt".
QString fileNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names.join(QStringLiteral(", "));
}

} // namespace

// An unset folder stays empty, which makes active() false; an empty pattern keeps
// kDefaultExportName.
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
        // Kind words compare trimmed and lowercased, so " CSV " is csv; an unknown word is kept as
        // typed but trimmed, and a repeated kind is kept once, in its first place: "csv, report,
        // CSV" gives Csv, then Report.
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

// Every occurrence of each placeholder is replaced, and other text stays as written until
// safeFileName. Pattern "{serial}_{id}{partial}" with a blank serial, no archive id and a partial
// download gives "LMRK_pending_partial" before safeFileName.
QString exportName(const QString &pattern, const ExportNameFields &fields)
{
    QString name = pattern;
    name.replace(QStringLiteral("{serial}"), fields.serial.trimmed().isEmpty() ? QStringLiteral("LMRK") : fields.serial.trimmed());
    name.replace(QStringLiteral("{date}"), fields.started.toString(QStringLiteral("yyyy-MM-dd")));
    name.replace(QStringLiteral("{time}"), fields.started.toString(QStringLiteral("HHmmss")));
    name.replace(QStringLiteral("{id}"), fields.archiveId ? QString::number(*fields.archiveId) : QStringLiteral("pending"));
    // Only the last part of the port path, so "/dev/ttyUSB0" gives "ttyUSB0".
    name.replace(QStringLiteral("{port}"), QFileInfo(fields.port).fileName());
    name.replace(QStringLiteral("{host}"), fields.host);
    name.replace(QStringLiteral("{partial}"), fields.partial ? QStringLiteral("_partial") : QString());
    return text::safeFileName(name, QStringLiteral("LMRK"));
}

// Every kind passed here needs a row in kKinds, since the end of the loop is marked unreachable.
QString exportSuffix(ExportKind kind)
{
    for (const KindName &k : kKinds)
        if (k.kind == kind)
            return QLatin1String(k.suffix);
    Q_UNREACHABLE();
}

QString waitingExportsFolder()
{
    // Beside the default archive file, so waiting files stay with the archive and outside every
    // export folder.
    return QFileInfo(archive::defaultPath()).absolutePath() + QStringLiteral("/exports-waiting");
}

// Lists are appended in step order; the first non-empty whyWaiting and whyFailed are kept,
// waitingForGood is or-ed, and folders are merged without duplicates.
void AutoExported::add(const AutoExported &later)
{
    written += later.written;
    waiting += later.waiting;
    failed += later.failed;
    dropped += later.dropped;
    if (whyWaiting.isEmpty())
        whyWaiting = later.whyWaiting;
    waitingForGood = waitingForGood || later.waitingForGood;
    for (const QString &folder : later.foldersNoLongerNamed)
        if (!foldersNoLongerNamed.contains(folder))
            foldersNoLongerNamed << folder;
    if (whyFailed.isEmpty())
        whyFailed = later.whyFailed;
}

AutoExported exportDownload(const exchanges::DownloadRecord &record, const store::LogStore &store, std::optional<qint64> archivedAs,
                            link::StatusList &status, const AutoExportSettings &settings)
{
    AutoExported done;
    // Unknown kinds are warned of on each call, even when export is inactive, so a mistyped
    // setting is seen.
    if (!settings.unknownKinds.isEmpty())
        status.AddStatus(QStringLiteral("Export: the settings name kinds that are not known: %1 (known: %2)")
                             .arg(settings.unknownKinds.join(QStringLiteral(", ")), knownKinds()),
                         link::StatusKind::Warning);
    if (!settings.active())
        return done;
    // Half-written files left by a program that stopped are removed from the folder before new
    // files are written into it.
    exchange_formats::removeStaleParts(settings.folder);
    const exchanges::Outcome outcome = record.outcome();
    // One name serves all kinds, which differ only by suffix; a download counts as partial when
    // cut short or interrupted.
    const QString name = exportName(settings.namePattern, {record.serial, record.startedUtc.toLocalTime(), archivedAs, record.port,
                                                           QSysInfo::machineHostName(),
                                                           outcome == exchanges::Outcome::CutShort || outcome == exchanges::Outcome::Interrupted});
    // Made once and shared by every kind, so the stored debug report is built once for each
    // download.
    const reports::ExportedDownload exported{store, record.serial, reports::storedDebugReport(record, store)};
    for (const ExportKind kind : settings.kinds) {
        // Each kind is rendered whole into memory first, so a file that has to wait keeps exactly
        // the bytes that would have been written.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        reports::writeExport(buffer, kind, exported, QLocale(), record.endedUtc.toLocalTime());
        const WaitingExport file{settings.folder, name, exportSuffix(kind), buffer.data()};
        // Once the folder has refused one file, the others wait with it.
        if (done.whyWaiting.isEmpty()) {
            try {
                // writeNewFile gives the path it used, which may end in "-2", "-3" when the name
                // is taken; continue skips keeping the file to wait.
                done.written << exchange_formats::writeNewFile(file.folder, file.name, file.suffix, file.bytes);
                continue;
            } catch (const exchange_formats::NewFileFailure &failure) {
                // The first refusal's message and whether it lasts are kept; each later kind of
                // this download skips the folder and goes straight to waiting.
                done.whyWaiting = failure.message();
                done.waitingForGood = failure.lasting();
            }
        }
        try {
            // Reached when this kind or an earlier one was refused; a file that cannot even be
            // kept counts as failed, and the last such reason is kept.
            keepWaiting(file);
            done.waiting << destination(file);
        } catch (const text::Failure &failure) {
            done.failed << destination(file);
            done.whyFailed = failure.message();
        }
    }
    if (!done.written.isEmpty())
        status.AddStatus(QStringLiteral("Exported to %1: %2").arg(settings.folder, fileNames(done.written)));
    // The line is a failure when the reason will not pass by itself, else a warning.
    if (!done.waiting.isEmpty())
        status.AddStatus(QStringLiteral("Export: %1; %2 files wait on this PC and are written there once it can be written")
                             .arg(done.whyWaiting)
                             .arg(done.waiting.size()),
                         done.waitingForGood ? link::StatusKind::Failure : link::StatusKind::Warning);
    if (!done.failed.isEmpty())
        status.AddStatus(QStringLiteral("Export: %1 could be neither written (%2) nor kept to wait (%3)")
                             .arg(fileNames(done.failed), done.whyWaiting, done.whyFailed),
                         link::StatusKind::Failure);
    return done;
}

AutoExported writeWaitingExports(link::StatusList &status, bool dropUnwritable)
{
    AutoExported done;
    // The folder the settings name now; files kept for any other folder are reported as waiting
    // for good.
    const QString configured = AutoExportSettings::fromUserSettings().folder;
    if (!configured.isEmpty())
        exchange_formats::removeStaleParts(configured);
    const QDir folder(waitingExportsFolder());
    exchange_formats::removeStaleParts(folder.path());
    // Names start with the time each file was kept, so name order is oldest first.
    const QStringList entries = folder.entryList({QStringLiteral("*.export")}, QDir::Files, QDir::Name);
    if (entries.isEmpty())
        return done;
    const auto fault = [&](const QString &why) {
        done.whyFailed = why;
        status.AddStatus(QStringLiteral("Export: ") + why, link::StatusKind::Failure);
    };
    // tryLock(0) does not wait: a lock held by another program ends this pass with no message,
    // while any other lock error is told as a failure.
    QLockFile lock(folder.filePath(QStringLiteral(".lock")));
    errno = 0;
    if (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError)
            fault(QStringLiteral("cannot take the lock %1 to write the %2 exports that wait in %3: %4")
                      .arg(folder.filePath(QStringLiteral(".lock")))
                      .arg(entries.size())
                      .arg(folder.path(), systemReason()));
        return done; // else another program writes them now
    }
    // Folders that failed once, with why and whether for good: not tried again in this pass.
    QHash<QString, std::pair<QString, bool>> unwritable;
    // Starts with the configured folder, already cleared above, so each folder is cleared of stale
    // parts at most once in a pass.
    QStringList cleaned{configured};
    for (const QString &entry : entries) {
        QFile file(folder.filePath(entry));
        // Its target is unknown until it is read, so the file counts as waiting under its own path
        // and stays in place.
        if (!file.open(QIODevice::ReadOnly)) {
            fault(QStringLiteral("cannot read the waiting export %1: %2").arg(file.fileName(), file.errorString()));
            done.waiting << file.fileName();
            continue;
        }
        const std::optional<WaitingExport> e = decodeWaiting(file.readAll());
        // Closed before the rename or removal below.
        file.close();
        if (!e) {
            // Not ours to write nor to delete: it is set aside with the others' reasons.
            const QString aside = folder.filePath(QStringLiteral("unreadable"));
            const QString waiting = file.fileName();
            errno = 0;
            // Unreadable files are never deleted here: they are moved into the "unreadable"
            // subfolder, and left where they are if that fails.
            if (!folder.mkpath(QStringLiteral("unreadable")))
                fault(QStringLiteral("the waiting export %1 cannot be read, and the folder %2 to keep it aside cannot be made: %3")
                          .arg(waiting, aside, systemReason()));
            else if (!file.rename(aside + QLatin1Char('/') + entry))
                fault(QStringLiteral("the waiting export %1 cannot be read, and it cannot be moved into %2: %3")
                          .arg(waiting, aside, file.errorString()));
            else
                status.AddStatus(QStringLiteral("Export: a waiting export could not be read; it was moved to %1").arg(aside),
                                 link::StatusKind::Warning);
            continue;
        }
        if (!cleaned.contains(e->folder)) {
            exchange_formats::removeStaleParts(e->folder);
            cleaned << e->folder;
        }
        // A folder that refused one file is not tried again in this pass; the later files bound
        // for it take the stored reason.
        if (!unwritable.contains(e->folder)) {
            try {
                const QString written = exchange_formats::writeNewFile(e->folder, e->name, e->suffix, e->bytes);
                done.written << written;
                // The waiting copy is removed only after the write succeeded; if removing fails
                // the export is written once more on the next pass, which the status line says.
                if (!file.remove())
                    fault(QStringLiteral("%1 was written, but its waiting copy %2 cannot be removed (%3); remove it, or it is "
                                         "written once more")
                              .arg(written, file.fileName(), file.errorString()));
                continue;
            } catch (const exchange_formats::NewFileFailure &failure) {
                unwritable.insert(e->folder, {failure.message(), failure.lasting()});
            }
        }
        // Either just inserted, or stored by an earlier file bound for the same folder.
        const auto [why, lasting] = unwritable.value(e->folder);
        // Dropping removes the waiting copy unwritten; it applies only to files whose folder
        // refused them.
        if (dropUnwritable) {
            if (file.remove())
                done.dropped << destination(*e);
            else
                fault(QStringLiteral("cannot drop the waiting export %1: %2").arg(file.fileName(), file.errorString()));
            continue;
        }
        done.waiting << destination(*e);
        // A lasting reason replaces an earlier passing one, so the summary names the reason
        // someone has to act on.
        if (done.whyWaiting.isEmpty() || lasting)
            done.whyWaiting = why;
        done.waitingForGood = done.waitingForGood || lasting;
        // A folder the settings no longer name cannot come back by itself, so its files wait for
        // good; each such folder is listed once.
        if (e->folder != configured && !done.foldersNoLongerNamed.contains(e->folder)) {
            done.foldersNoLongerNamed << e->folder;
            done.waitingForGood = true;
        }
    }
    if (!done.written.isEmpty())
        status.AddStatus(QStringLiteral("Exported what waited: %1").arg(done.written.join(QStringLiteral(", "))));
    if (!done.dropped.isEmpty())
        status.AddStatus(QStringLiteral("Export: dropped, as asked: %1").arg(done.dropped.join(QStringLiteral(", "))));
    if (!done.waiting.isEmpty())
        status.AddStatus(QStringLiteral("Export: %1; %2 files still wait on this PC").arg(done.whyWaiting).arg(done.waiting.size()),
                         done.waitingForGood ? link::StatusKind::Failure : link::StatusKind::Warning);
    if (!done.foldersNoLongerNamed.isEmpty())
        status.AddStatus(QStringLiteral("Export: files wait for %1, which the settings no longer name; they are written there "
                                        "once it can be written")
                             .arg(done.foldersNoLongerNamed.join(QStringLiteral(", "))),
                         link::StatusKind::Failure);
    return done;
}

namespace {

// `work` on a thread of its own while this awaits it; its status lines are told to
// `status` on the caller's thread once it is done.
QCoro::Task<AutoExported> onAThreadOfItsOwn(std::function<AutoExported(link::StatusList &)> work, link::StatusList &status)
{
    // Gathers the worker's status lines; the caller's list is touched only on the caller's thread,
    // after the wait.
    HeldStatus held;
    AutoExported done;
    // The thread writes done and held by reference; both outlive it, because the thread is joined
    // below before this frame ends.
    const std::unique_ptr<QThread> writer(QThread::create([&] { done = work(held); }));
    Wake finished;
    // finished is emitted from the worker thread while finished lives in this one, so the
    // automatic connection queues raise() into this thread's event loop.
    QObject::connect(writer.get(), &QThread::finished, &finished, &Wake::raise);
    writer->start();
    // Awaiting the signal keeps the caller's event loop running; wait() then only joins a thread
    // that has already finished.
    co_await link::NextSignal(&finished, &Wake::raised);
    writer->wait();
    held.tellTo(status);
    co_return done;
}

AutoExported exportEach(const QList<archive::RecoveredDownload> &recovered, link::StatusList &status,
                        const AutoExportSettings &settings)
{
    // Records of kind None are skipped; each other download is exported under its recovered
    // archive id and the results are merged in order.
    AutoExported done;
    for (const archive::RecoveredDownload &download : recovered)
        if (download.record.kind != exchanges::DownloadRecord::Kind::None)
            done.add(exportDownload(download.record, download.store, download.id, status, settings));
    return done;
}

} // namespace

QCoro::Task<AutoExported> exportAfterDownload(const exchanges::DownloadRecord &record, const store::LogStore &store,
                                              std::optional<qint64> archivedAs, link::StatusList &status,
                                              QList<archive::RecoveredDownload> recovered)
{
    const AutoExportSettings settings = AutoExportSettings::fromUserSettings();
    // Captures by reference: settings and recovered live in this coroutine's frame, and record,
    // store and status with the caller, while it is suspended on the thread.
    std::function<AutoExported(link::StatusList &)> work = [&](link::StatusList &held) {
        // What waited is written before any file of this download is made, so a folder that has
        // come back gets the older files first.
        AutoExported done = writeWaitingExports(held);
        done.add(exportEach(recovered, held, settings));
        if (record.kind != exchanges::DownloadRecord::Kind::None)
            done.add(exportDownload(record, store, archivedAs, held, settings));
        return done;
    };
    AutoExported done = co_await onAThreadOfItsOwn(std::move(work), status);
    co_return done;
}

QCoro::Task<AutoExported> exportRecovered(QList<archive::RecoveredDownload> recovered, link::StatusList &status)
{
    // Nothing recovered: returns at once, without reading settings or starting a thread.
    if (recovered.isEmpty())
        co_return AutoExported();
    const AutoExportSettings settings = AutoExportSettings::fromUserSettings();
    std::function<AutoExported(link::StatusList &)> work = [&](link::StatusList &held) { return exportEach(recovered, held, settings); };
    AutoExported done = co_await onAThreadOfItsOwn(std::move(work), status);
    co_return done;
}

} // namespace lmrk::session
