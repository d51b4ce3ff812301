#pragma once

#include "ArchiveSettings.h"

#include <QString>

namespace lmrk::archive {

// What a trial of archive settings found: whether LMRK can keep downloads there as the
// settings stand, and the answer in full (the server's own words where it refused).
struct Trial
{
    bool usable = false;
    QString answer;
};

// Tries the archive `settings` name as an admin would before saving them, and changes
// nothing: no file or folder is made, no table created or brought up to date. It opens
// the file or connects to the server, reads the archive version and the downloads kept,
// and on PostgreSQL tells the server's version, the role, the owner of the tables and
// what the role may do. Blocks up to the connection time-out; raises nothing.
Trial tryArchive(const ArchiveSettings &settings);

} // namespace lmrk::archive
