/*
 * Gives every front end the limits in force and sets them, each time through an Archive opened
 * from the settings. readLimits and setLimits first carry any limits left in the settings file
 * into the archive, then take the archive's limits. With a PostgreSQL team archive, keepCopy
 * stores what was read in this PC's local archive, and readLimits falls back to that copy when the
 * team archive fails. With the archive switched off, readLimits reports the settings file's limits
 * and setLimits refuses.
 */
#include "TeamLimits.h"

#include "Archive.h"
#include "analysis/LimitSettings.h"
#include "settings/Settings.h"
#include "text/Failure.h"

#include <QDir>

namespace lmrk::archive {

using text::Failure;

namespace {

QString limitsText(const analysis::Limits &limits)
{
    // A missing bound reads "none": lower 2.5 and no upper give "lower 2.5, upper none".
    const auto one = [](const std::optional<double> &limit) { return limit ? QString::number(*limit) : QStringLiteral("none"); };
    return QStringLiteral("lower %1, upper %2").arg(one(limits.lower), one(limits.upper));
}

QString whose(const QString &serial)
{
    // An empty serial stands for the defaults of all instruments.
    return serial.isEmpty() ? QStringLiteral("the default limits") : QStringLiteral("the limits of %1").arg(serial);
}

// Carries the settings file's limits into `archive` once (see readLimits); what became of
// them, one line each.
QStringList carrySettingsFileLimits(Archive &archive)
{
    settings::UserSettings file;
    const QList<analysis::SettingsFileLimits> found = analysis::settingsFileLimits(file);
    // An archive that cannot set limits gets nothing, and the file is then left untouched, so its
    // limits wait for a role that may write.
    if (found.isEmpty() || !archive.whyNotSetLimits().isEmpty())
        return {};
    const QString path = QDir::toNativeSeparators(file.fileName());
    const LimitsInForce inForce = archive.limits();
    QStringList carried;
    for (const analysis::SettingsFileLimits &group : found) {
        // A group is carried only where the archive has nothing of its own for it: an empty serial
        // checks the defaults, any other serial the instrument's own set.
        const bool archiveHas = group.serial.isEmpty() ? inForce.defaults.has_value() : inForce.ownSet(group.serial) != nullptr;
        if (archiveHas) {
            carried << QStringLiteral("%1 in %2 (%3) were left out: %4 has its own")
                           .arg(whose(group.serial), path, limitsText(group.limits), archive.where());
            continue;
        }
        // Passing false means the file's limits are set, not cleared; the reason names the file,
        // so the event says where they came from.
        archive.setLimits(group.serial, group.limits, false, QStringLiteral("read once from the settings file %1").arg(path));
        carried << QStringLiteral("%1 (%2) were read from %3 into %4, which keeps limits from now on")
                       .arg(whose(group.serial), limitsText(group.limits), path, archive.where());
    }
    // Groups that were left out are cleared too, so each group is carried or reported only once; a
    // throw above returns before this and leaves the file as it was.
    file.clearAllLimits();
    file.sync();
    return carried;
}

// This PC's copy of the team archive's limits made `inForce`; a copy that cannot be kept
// is said, and the limits still hold.
void keepCopy(const ArchiveSettings &settings, const LimitsInForce &inForce, LimitsRead &read, const sql::StopCheck &stopped)
{
    // Only a team archive has a local copy to keep.
    if (!settings.isPostgres())
        return;
    try {
        Archive local(settings.local(), stopped);
        // The copy is rewritten only when it differs, so an unchanged read writes nothing locally.
        if (local.limitsCopy().first != inForce)
            local.keepLimitsCopy(inForce);
    } catch (const Failure &failure) {
        // Reported through carried rather than raised, since the limits read from the team archive
        // still hold.
        read.carried << QStringLiteral("this PC's copy of the team's limits could not be kept: %1").arg(failure.message());
    }
}

// Why limits cannot be set while the team archive cannot be read.
QString teamOutOfReach(const QString &failure)
{
    return QStringLiteral("the team archive cannot be read (%1); limits are set only there, so that every PC counts against the same")
        .arg(failure);
}

LimitsRead fromSettingsFile()
{
    LimitsRead read;
    const settings::UserSettings file;
    QList<LimitsChange> changes;
    for (const analysis::SettingsFileLimits &group : analysis::settingsFileLimits(file)) {
        LimitsChange change;
        change.set.serial = group.serial;
        change.set.limits = group.limits;
        changes << change;
    }
    // Each group becomes a change that sets that serial's limits; nothing is written anywhere.
    read.inForce = LimitsInForce::of(changes);
    read.where = QDir::toNativeSeparators(file.fileName());
    read.whyNotSet = QStringLiteral("the archive is switched off (Enabled=false in the group Archive of the settings), and "
                                    "limits are kept in the archive");
    return read;
}

} // namespace

LimitsRead readLimits(const ArchiveSettings &settings, const sql::StopCheck &stopped)
{
    if (!settings.enabled)
        return fromSettingsFile();
    LimitsRead read;
    try {
        Archive archive(settings, stopped);
        // A failure to carry is only reported, and the archive's own limits are still read below.
        try {
            read.carried = carrySettingsFileLimits(archive);
        } catch (const Failure &failure) {
            read.carried << QStringLiteral("the limits of the settings file could not be read into %1, and stay there until "
                                           "they can: %2")
                                .arg(archive.where(), failure.message());
        }
        read.inForce = archive.limits();
        read.where = archive.where();
        read.whyNotSet = archive.whyNotSetLimits();
    } catch (const Failure &failure) {
        // A failed local archive has nothing to fall back on, so no limits hold.
        if (!settings.isPostgres()) {
            read.failure = failure.message();
            read.whyNotSet = failure.message();
            return read;
        }
        read.teamFailure = failure.message();
        read.whyNotSet = teamOutOfReach(failure.message());
        // With the team archive out of reach, limits come from this PC's copy, stamped with when
        // it was taken, and cannot be set.
        try {
            Archive local(settings.local(), stopped);
            std::tie(read.inForce, read.copiedUtc) = local.limitsCopy();
            read.where = local.where();
        } catch (const Failure &localFailure) {
            read.failure = QStringLiteral("%1; this PC's own archive cannot be read either: %2").arg(failure.message(), localFailure.message());
        }
        return read;
    }
    // Reached only when the team archive was read, after it has been closed at the end of the try
    // block.
    keepCopy(settings, read.inForce, read, stopped);
    return read;
}

LimitsRead setLimits(const ArchiveSettings &settings, const QString &serial, const analysis::Limits &limits, bool cleared,
                     const QString &reason, const sql::StopCheck &stopped)
{
    if (!settings.enabled)
        throw Failure(QStringLiteral("the archive is switched off (Enabled=false in the group Archive of the settings), and "
                                     "limits are kept in the archive"));
    if (reason.trimmed().isEmpty())
        throw Failure(QStringLiteral("limits are set with a reason, and none was given"));
    LimitsRead read;
    {
        // Held in an optional so that a failure to open can be told apart from failures in the
        // later steps, which pass through unchanged.
        std::optional<Archive> opened;
        try {
            opened.emplace(settings, stopped);
        } catch (const Failure &failure) {
            if (!settings.isPostgres())
                throw;
            // A team archive that cannot be opened is reported as out of reach; a local archive's
            // failure passes through as it is.
            throw Failure(teamOutOfReach(failure.message()));
        }
        Archive &archive = *opened;
        if (const QString why = archive.whyNotSetLimits(); !why.isEmpty())
            throw Failure(why);
        // Carried before the new limits are set, so a file group for the same serial is written
        // first and then overridden by this change.
        read.carried = carrySettingsFileLimits(archive);
        archive.setLimits(serial, limits, cleared, reason.trimmed());
        read.inForce = archive.limits();
        read.where = archive.where();
    }
    // The archive has been closed at the end of the block before the local one is opened.
    keepCopy(settings, read.inForce, read, stopped);
    return read;
}

} // namespace lmrk::archive
