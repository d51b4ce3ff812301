/*
 * Implements `archive purge`, which permanently removes downloads marked deleted before a given
 * local day. The date given is parsed and checked first. The purge itself then runs inside
 * withArchive, and any Failure from the archive becomes ArchiveNotRead.
 */
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"
#include "text/Failure.h"

namespace lmrk::cli {

using archive::Archive;

int archivePurge(const QStringList &arguments)
{
    const QCommandLineOption before(QStringLiteral("before"), QStringLiteral("Remove those deleted before this day (YYYY-MM-DD, "
                                                                             "this PC's local time)."),
                                    QStringLiteral("DATE"));
    CommandParser parser(QStringLiteral("archive purge"), QStringLiteral("--before DATE [options]"),
                         QStringLiteral("Removes for good the downloads marked deleted before DATE, and the files no other "
                                        "download has. On PostgreSQL only the role that owns the archive's tables may."),
                         {before});
    if (!parser.parse(arguments))
        return parser.exitCode();
    // Only an ISO date is accepted. An absent option reads as an empty string and fails the same
    // validity test.
    const QDate day = QDate::fromString(parser.value(before), Qt::ISODate);
    if (!day.isValid()) {
        // A missing date and a malformed date get different messages, but both return the parser's
        // exit code.
        parser.refuse(parser.value(before).isEmpty() ? QStringLiteral("which day? Give --before DATE (YYYY-MM-DD)")
                                                     : QStringLiteral("'%1' is not a day (YYYY-MM-DD)").arg(parser.value(before)));
        return parser.exitCode();
    }
    return withArchive([&](Archive &archive) {
        int purged = 0;
        try {
            // The cutoff is local midnight at the start of DATE, converted to UTC. At UTC+2, for
            // example, that is 22:00 UTC on the previous day.
            purged = archive.purge(day.startOfDay().toUTC());
        } catch (const text::Failure &failure) {
            printError(printable(failure.message()));
            return int(ArchiveNotRead);
        }
        printOut(QStringLiteral("%1 deleted downloads removed for good\n").arg(purged));
        return int(Done);
    });
}

} // namespace lmrk::cli
