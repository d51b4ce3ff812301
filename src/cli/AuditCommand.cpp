/*
 * Implements the archive audit command: it turns an optional download ID or --serial into an audit
 * Subject, reads the trail through withArchive, and prints it as a JSON array or an aligned table.
 * An ID and --serial together, or an ID that is not a positive number, are refused before any
 * archive is opened. A download ID whose trail is empty is checked against the archive, so a
 * nonexistent download is reported instead of printing nothing.
 */
#include "ArchiveCommandParts.h"
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"
#include "archive/RowCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lmrk::cli {

namespace {

// Absent optional fields become JSON null instead of being left out, so every object has the same
// ten keys; utc stays the archive's text, while the table shows it as local time.
QJsonObject eventJson(const archive::audit::Event &event)
{
    return {{QStringLiteral("seq"), event.seq},
            {QStringLiteral("utc"), event.utc},
            {QStringLiteral("role"), event.role},
            {QStringLiteral("host"), event.host},
            {QStringLiteral("user"), event.user},
            {QStringLiteral("action"), event.action},
            {QStringLiteral("downloadId"), event.downloadId ? QJsonValue(*event.downloadId) : QJsonValue()},
            {QStringLiteral("serial"), event.serial ? QJsonValue(*event.serial) : QJsonValue()},
            {QStringLiteral("reason"), event.reason},
            {QStringLiteral("details"), event.details}};
}

// The events as a table: every cell printable, as instrument text and reasons may hold
// anything.
QString eventTable(const QList<archive::audit::Event> &events)
{
    // The header row goes first, in the same ten-column order as each event row built below.
    QList<QStringList> rows{{QStringLiteral("SEQ"), QStringLiteral("TIME"), QStringLiteral("ROLE"), QStringLiteral("HOST"),
                             QStringLiteral("USER"), QStringLiteral("ACTION"), QStringLiteral("DOWNLOAD"), QStringLiteral("INSTRUMENT"),
                             QStringLiteral("REASON"), QStringLiteral("DETAILS")}};
    // Empty text shows as "-", so no cell is blank.
    const auto orDash = [](const QString &text) { return text.isEmpty() ? QStringLiteral("-") : printable(text); };
    for (const archive::audit::Event &event : events)
        rows << QStringList{QString::number(event.seq),
                            localTime(archive::utcFromText(event.utc)),
                            orDash(event.role),
                            orDash(event.host),
                            orDash(event.user),
                            event.action,
                            event.downloadId ? QString::number(*event.downloadId) : QStringLiteral("-"),
                            orDash(event.serial.value_or(QString())),
                            orDash(event.reason),
                            orDash(event.details)};
    return alignedTable(rows);
}

} // namespace

int archiveAudit(const QStringList &arguments)
{
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("The events of this instrument: its downloads' and its "
                                                                             "own (limits)."),
                                    QStringLiteral("SERIAL"));
    const QCommandLineOption json = jsonOption();
    CommandParser parser(QStringLiteral("archive audit"), QStringLiteral("ID|--serial SERIAL [options]"),
                         QStringLiteral("Shows the archive's audit trail, oldest first: every download stored, forwarded, "
                                        "deleted, restored or purged, every change of limits, grant, signature and upgrade, "
                                        "with when (UTC, by the server's clock on PostgreSQL), the database role (the "
                                        "operating-system user on SQLite), the PC's host and user, and the reason. With ID "
                                        "only the events of that download, with --serial those of one instrument."),
                         {serial, json});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    archive::audit::Subject subject;
    if (const QStringList words = parser.positionalArguments(); !words.isEmpty()) {
        bool isNumber = false;
        // isNumber turns false for text such as "12a"; "-3" parses but is refused by the id <= 0
        // test.
        const qint64 id = words.constFirst().toLongLong(&isNumber);
        if (!isNumber || id <= 0) {
            parser.refuse(QStringLiteral("'%1' is not a download ID").arg(words.constFirst()));
            return parser.exitCode();
        }
        // The ID is checked before the conflict, so a malformed ID is reported even when --serial
        // is also given.
        if (parser.isSet(serial)) {
            parser.refuse(QStringLiteral("a download ID or --serial, not both"));
            return parser.exitCode();
        }
        subject.downloadId = id;
    } else if (parser.isSet(serial)) {
        // With neither an ID nor --serial, the Subject stays empty.
        subject.serial = parser.value(serial);
    }
    // parser and subject are captured by reference; withArchive waits for the step, so both
    // outlive it.
    return withArchive([&](archive::Archive &archive) {
        const QList<archive::audit::Event> events = archive.auditTrail(subject);
        // A purged download keeps its events; one that never was has none.
        if (subject.downloadId && events.isEmpty() && !archive.download(*subject.downloadId))
            return noSuchDownload(*subject.downloadId);
        if (parser.isSet(json)) {
            QJsonArray array;
            for (const archive::audit::Event &event : events)
                array << eventJson(event);
            printJson(QJsonDocument(array));
        } else {
            printOut(eventTable(events));
        }
        // A trail that exists but is empty still prints, as an empty array or a header-only table,
        // and ends Done.
        return int(Done);
    });
}

} // namespace lmrk::cli
