/*
 * Implements `archive grant`: gives a PostgreSQL role either read-only access or
 * store-and-mark-deleted access to the archive through Archive::grant. When the role does not
 * exist, it prints a psql command that creates it, built from the archive settings. Each word of
 * that command is quoted by shellWord, so the line can be pasted into a POSIX shell. Any failure
 * of the grant exits with ArchiveNotRead, and success prints what the role may now do.
 */
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"
#include "archive/Sql.h"
#include "text/Failure.h"

#include <QRegularExpression>

namespace lmrk::cli {

using archive::Archive;

namespace {

// A word as a POSIX shell reads it back unchanged: as it is when it holds nothing the
// shell would take apart, else in single quotes.
QString shellWord(const QString &word)
{
    // The + requires at least one character, so an empty word fails the match and comes out as ''.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    // Each quote becomes '\'' (close, escaped quote, reopen): "it's" becomes 'it'\''s', which the
    // shell reads back as it's.
    return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

} // namespace

int archiveGrant(const QStringList &arguments)
{
    const QCommandLineOption readOnly(QStringLiteral("read-only"), QStringLiteral("Reading only: no storing, no deleting."));
    CommandParser parser(QStringLiteral("archive grant"), QStringLiteral("ROLE [options]"),
                         QStringLiteral("Gives a PostgreSQL role what a PC needs to read and store downloads and mark them "
                                        "deleted in the team's archive (never to erase one), or with --read-only to read "
                                        "them, in place of what it had. Run it as the role that owns the archive's tables; "
                                        "the role given must exist on the server."),
                         {readOnly});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    // value(0) gives an empty string when no role was given, and that is refused.
    const QString role = parser.positionalArguments().value(0);
    if (role.isEmpty()) {
        parser.refuse(QStringLiteral("which role? Give its name"));
        return parser.exitCode();
    }
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    // Used only in the success message.
    const QString database = settings.database.isEmpty() ? QStringLiteral("the default database")
                                                         : QStringLiteral("the database \"%1\"").arg(settings.database);
    return withArchive([&](Archive &archive) {
        try {
            // NoSuchRole is caught first so that it gets its own advice, a command that creates
            // the role.
            archive.grant(role, parser.isSet(readOnly) ? Archive::Access::ReadOnly : Archive::Access::StoreAndMarkDeleted);
        } catch (const archive::NoSuchRole &failure) {
            QStringList psql{QStringLiteral("psql")};
            // Each setting that is empty, or a port of 0 or less, is left out, so psql falls back
            // to its own default for it.
            if (!settings.host.isEmpty())
                psql << QStringLiteral("-h") << shellWord(settings.host);
            if (settings.port > 0)
                psql << QStringLiteral("-p") << QString::number(settings.port);
            if (!settings.user.isEmpty())
                psql << QStringLiteral("-U") << shellWord(settings.user);
            if (!settings.database.isEmpty())
                psql << QStringLiteral("-d") << shellWord(settings.database);
            // The role is quoted twice: first as an SQL identifier inside the statement, then the
            // whole statement as one shell word for -c.
            psql << QStringLiteral("-c") << shellWord(QStringLiteral("CREATE ROLE %1 LOGIN").arg(archive::sql::identifier(role)));
            printError(printable(QStringLiteral("%1; create the role first, as the owner of the archive or another role that may "
                                                "create roles, for example: %2; then run again: lmrk-cli archive grant %3")
                                     .arg(failure.message(), psql.join(QLatin1Char(' ')), shellWord(role))));
            return int(ArchiveNotRead);
        } catch (const text::Failure &failure) {
            // The archive was read; only the grant was refused.
            printError(printable(failure.message()));
            return int(ArchiveNotRead);
        }
        const QString may = parser.isSet(readOnly) ? QStringLiteral("only read downloads")
                                                   : QStringLiteral("read and store downloads and mark them deleted (but not erase "
                                                                    "them or change the tables)");
        // The arguments fill the placeholders in order: role is %1, database is %2, the server is
        // %3 and may is %4, which is why %4 appears before %2 in the text.
        printOut(printable(QStringLiteral("The role \"%1\" may now %4 in %2 on the PostgreSQL server %3; a PC connects as it with "
                                          "User=%1 in the group Archive of its settings")
                               .arg(role, database, settings.server(), may))
                 + QLatin1Char('\n'));
        return int(Done);
    });
}

} // namespace lmrk::cli
