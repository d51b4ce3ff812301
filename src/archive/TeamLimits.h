#pragma once

#include "ArchiveSettings.h"
#include "LimitsInForce.h"
#include "Sql.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// The one place every front end takes limits from (statistics, plots, reports) and sets
// them through, on the archive's worker.
namespace lmrk::archive {

// The limits in force as they were read.
struct LimitsRead
{
    LimitsInForce inForce;
    QString where;         // the archive they were read from
    QDateTime copiedUtc;   // valid when they are this PC's copy of a team archive's limits, taken then
    QString teamFailure;   // then: why the team archive could not be read
    QStringList carried;   // what became of limits found in the settings file, said once
    QString failure;       // why no limits could be read at all (none hold then); empty when they were
    QString whyNotSet;     // why limits cannot be set from here (a read-only role, the team archive out of
                           // reach, the archive switched off); empty when they can

    analysis::Limits limitsFor(const QString &serial) const { return inForce.limitsFor(serial); }
};

// Reads the limits in force in the archive the settings name. Limits still in the
// settings file (written by earlier versions) are first carried into it, each as a
// "limits set" event whose reason names the file, where the archive has none for that
// instrument yet, and the file's are removed: from then on only the archive's hold (a
// read-only role carries none and leaves the file as it is). With a team archive, this
// PC's own archive keeps a copy of its limits, refreshed here, and gives them when the
// team archive cannot be read. With the archive switched off, the settings file's limits
// hold, as there is nowhere else to keep them. Raises nothing.
LimitsRead readLimits(const ArchiveSettings &settings, const sql::StopCheck &stopped = {});

// Sets the limits of `serial` (an empty serial: the default for all instruments), or with
// `cleared` takes them away (an instrument takes the default again), in the archive the
// settings name, with `reason`, as a "limits set" event stamped by the archive; refreshes
// this PC's copy of a team archive's limits. Returns the limits in force then. Raises a
// Failure that says why when the archive cannot be reached (limits are never set on a
// copy), the role may only read, or the reason is empty.
LimitsRead setLimits(const ArchiveSettings &settings, const QString &serial, const analysis::Limits &limits, bool cleared,
                     const QString &reason, const sql::StopCheck &stopped = {});

} // namespace lmrk::archive
