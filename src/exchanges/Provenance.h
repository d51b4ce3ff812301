#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace lmrk::exchanges {

// Where a download was made, as the PC knew it when the download started: the PC, the
// person logged in, the program, and the time zone its instrument's stamps (local wall
// clock, no offset) are read in. Empty fields are unknown (downloads kept before this
// was recorded), never guessed.
struct Provenance
{
    QString host;    // the PC's host name
    QString user;    // the operating-system user
    QString program; // the program and its version, "lmrk-cli 1.0.24"
    QString timeZone; // an IANA id, "Europe/Berlin"
    std::optional<int> utcOffsetSeconds; // the zone's offset from UTC at the start

    // This PC, its user and this program, with the offset the time zone has at `startedUtc`.
    static Provenance here(const QDateTime &startedUtc);

    bool operator==(const Provenance &) const = default;
};

// The account this program runs as.
QString operatingSystemUser();

} // namespace lmrk::exchanges
