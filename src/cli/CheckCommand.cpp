/*
 * Runs the "archive check" command, which takes no options of its own beyond the shared ones.
 * withArchive opens the archive and runs the check. Archive::check's list of problems decides the
 * outcome. An empty list gives one all-clear line naming where the archive is and ends Done.
 * Otherwise each fault is printed as its own line on standard output, a counted summary goes to
 * standard error, and the run ends ArchiveNotRead.
 */
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"

namespace lmrk::cli {

using archive::Archive;

int archiveCheck(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive check"), QStringLiteral("[options]"),
                         QStringLiteral("Checks the whole archive: every page of an SQLite file, and on either database "
                                        "every download, deleted ones too, rebuilt from what was received and held against "
                                        "every stored value a reader uses, its raw lines against their SHA-256 and its row "
                                        "against its digest. Names each download with the first value that differs and "
                                        "exits 5. Changes nothing."),
                         {});
    // False after --help, --list-options or a usage error; parser.exitCode() then holds Done or
    // WrongUsage, so the archive is never opened in those cases.
    if (!parser.parse(arguments))
        return parser.exitCode();
    return withArchive([&](Archive &archive) {
        const QStringList problems = archive.check();
        if (problems.isEmpty()) {
            printOut(QStringLiteral("%1: no faults found\n").arg(archive.where()));
            return int(Done);
        }
        for (const QString &problem : problems)
            printOut(printable(problem) + QLatin1Char('\n'));
        // Faults go to standard output so they can be piped or counted, while this closing line
        // keeps to the usual "lmrk-cli: " line on standard error.
        printError(QStringLiteral("archive: %1 has %2 %3")
                       .arg(archive.where())
                       .arg(problems.size())
                       .arg(problems.size() == 1 ? QStringLiteral("fault") : QStringLiteral("faults")));
        return int(ArchiveNotRead);
    });
}

} // namespace lmrk::cli
