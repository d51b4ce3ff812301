#pragma once

#include "analysis/Limits.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The limits a team keeps in its archive: the default for all instruments and each
// instrument's own, every change a "limits set" event of the audit trail.
namespace lmrk::archive {

// One setting of limits: for every instrument (an empty serial) or for one, who set it
// and when (the archive's own stamps, never the PC's say), and why.
struct LimitsSet
{
    QString serial;          // empty: the default for all instruments
    analysis::Limits limits; // none at all: the default cleared
    QString role;            // the database role on PostgreSQL, the operating-system user on SQLite
    QString host;            // the PC it was set on
    QString user;            // that PC's operating-system user
    QDateTime utc;           // the archive's clock
    QString reason;

    friend bool operator==(const LimitsSet &, const LimitsSet &) = default;
};

// One "limits set" event: the setting it made, or with `cleared` that the instrument
// takes the default again (for the default: that there is none).
struct LimitsChange
{
    LimitsSet set;
    bool cleared = false;
};

// The details of a "limits set" event as the audit trail keeps them (JSON with the keys
// lower, upper, cleared), and back; a text that is not such details raises a Failure.
QString limitsDetails(const analysis::Limits &limits, bool cleared);
LimitsChange limitsChangeOf(const QString &details);

// The limits in force: what the last change of the default and of each instrument left.
struct LimitsInForce
{
    std::optional<LimitsSet> defaults; // nullopt: the default was never set
    QList<LimitsSet> own;              // instruments with limits of their own, by serial

    // Applies the changes, oldest first.
    static LimitsInForce of(const QList<LimitsChange> &changes);

    // The setting that holds for `serial`: its own when it has one, else the default's;
    // nullptr when neither was ever set. An empty serial (an instrument not known) takes
    // the default.
    const LimitsSet *setFor(const QString &serial) const;
    // `serial`'s own setting; nullptr when it takes the default.
    const LimitsSet *ownSet(const QString &serial) const;
    // The limits that hold for `serial`; none when nothing was set.
    analysis::Limits limitsFor(const QString &serial) const;

    friend bool operator==(const LimitsInForce &, const LimitsInForce &) = default;
};

} // namespace lmrk::archive
