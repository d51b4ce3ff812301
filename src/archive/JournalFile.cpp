/*
 * Writes and reads the journal of one download. journalFileName, journalStart and journalEnd build
 * the name and records that the writer puts down. readJournalFile turns a file of any of the three
 * versions back into records. It reads header records into fields, copies each run of event
 * records byte for byte into a transcript, keeps version 1's "R" replies as raw lines, and accepts
 * nothing after the end record. oneLine keeps a text to one record, and field matches a record by
 * its leading name.
 */
#include "JournalFile.h"

#include <QFile>
#include <QFileInfo>

namespace lmrk::archive {

namespace {

const QByteArray kVersionOne = "LMRK journal 1";
const QByteArray kVersionTwo = "LMRK journal 2";
const QByteArray kVersionThree = "LMRK journal 3"; // version 2 and where the download was made

QByteArray utcStamp(const QDateTime &time)
{
    // An invalid time is written as an empty stamp; reading an empty stamp back gives an invalid
    // QDateTime.
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs).toLatin1() : QByteArray();
}

QDateTime utcFromStamp(QByteArrayView stamp)
{
    return QDateTime::fromString(QString::fromLatin1(stamp), Qt::ISODateWithMs);
}

// One record of the journal's own text: a line feed would end it early.
QByteArray oneLine(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out.toUtf8();
}

// The field after `name` when `record` is that record.
std::optional<QByteArrayView> field(QByteArrayView record, QByteArrayView name)
{
    // The name carries its trailing space, so only that exact key matches; the rest of the record,
    // possibly empty, is the value.
    if (!record.startsWith(name))
        return std::nullopt;
    return record.sliced(name.size());
}

} // namespace

QString journalFileName(const QDateTime &startedUtc, const QString &id)
{
    // The stamp itself holds one dash, so the id begins after the second one; readJournalFile
    // relies on that to recover the id from the name.
    return startedUtc.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) + QLatin1Char('-') + id + QStringLiteral(".journal");
}

QByteArray journalStart(const QString &id, const QString &port, const QDateTime &startedUtc, const exchanges::Provenance &made)
{
    // Every record here ends with its LF, while journalEnd's record leaves its LF to the caller.
    return kVersionThree + "\nid " + id.toLatin1() + "\nport " + oneLine(port) + "\nstarted " + utcStamp(startedUtc) + "\nhost "
        + oneLine(made.host) + "\nuser " + oneLine(made.user) + "\nprogram " + oneLine(made.program) + "\nzone "
        + oneLine(made.timeZone) + '\t' + QByteArray::number(made.utcOffsetSeconds.value_or(0)) + '\n';
}

QByteArray journalEnd(const exchanges::DownloadRecord &record)
{
    return "end " + utcStamp(record.endedUtc) + '\t' + exchanges::outcomeKey(record.outcome()).toUtf8() + '\t'
        + oneLine(record.ended.reason);
}

JournalRecords readJournalFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw text::Failure(QStringLiteral("cannot read the journal %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError)
        throw text::Failure(QStringLiteral("cannot read the journal %1: %2").arg(path, file.errorString()));
    JournalRecords out;
    // Only records ended by their LF are read.
    const qsizetype whole = bytes.lastIndexOf('\n') + 1;
    out.lastRecordTorn = whole > 0 && whole < bytes.size();
    const qsizetype versionEnd = bytes.indexOf('\n');
    // Without any LF, the whole file is taken as the version text.
    const QByteArray version = versionEnd < 0 ? bytes : bytes.first(versionEnd);
    if (version != kVersionOne && version != kVersionTwo && version != kVersionThree)
        throw JournalNotRebuilt(version.isEmpty() ? QStringLiteral("the journal %1 is empty").arg(path)
                                                  : QStringLiteral("the journal %1 is not one this LMRK writes (it begins \"%2\")")
                                                        .arg(path, QString::fromLatin1(version.left(40))));
    out.exact = version != kVersionOne;
    // The id in the name, used when no id record says otherwise: the text before the first dot,
    // from the third dash-separated part on. A UUID's own dashes therefore stay, and an
    // ".unwritten.journal" ending is dropped.
    out.id = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0).section(QLatin1Char('-'), 2);
    // The events are kept as they stand in the file: each run of them between other
    // records is taken whole.
    qsizetype eventsFrom = -1;
    qsizetype eventsTo = -1;
    // Appends the bytes from the run's first event to just past its last LF, and closes the run.
    const auto takeEvents = [&] {
        if (eventsFrom >= 0)
            out.source.transcript += QByteArrayView(bytes).sliced(eventsFrom, eventsTo - eventsFrom);
        eventsFrom = -1;
    };
    bool anyEvent = false;
    // Counts records after the version line, so number + 1 is the line in the file.
    qsizetype number = 1;
    // Reads whole records only; a torn tail is never looked at.
    for (qsizetype from = versionEnd + 1; from < whole; ++number) {
        const qsizetype to = bytes.indexOf('\n', from);
        const QByteArrayView record = QByteArrayView(bytes).sliced(from, to - from);
        const qsizetype next = to + 1;
        bool isEvent = false;
        if (const auto id = field(record, "id "))
            out.id = QString::fromLatin1(*id);
        else if (const auto port = field(record, "port "))
            out.port = QString::fromUtf8(*port);
        else if (const auto started = field(record, "started "))
            out.startedUtc = utcFromStamp(*started);
        else if (const auto host = field(record, "host "))
            out.made.host = QString::fromUtf8(*host);
        else if (const auto user = field(record, "user "))
            out.made.user = QString::fromUtf8(*user);
        else if (const auto program = field(record, "program "))
            out.made.program = QString::fromUtf8(*program);
        else if (const auto zone = field(record, "zone ")) {
            const QList<QByteArray> fields = zone->toByteArray().split('\t');
            out.made.timeZone = QString::fromUtf8(fields.value(0));
            bool isNumber = false;
            const int offset = fields.value(1).toInt(&isNumber);
            if (isNumber)
                out.made.utcOffsetSeconds = offset;
        } else if (const auto end = field(record, "end ")) {
            const QList<QByteArray> fields = end->toByteArray().split('\t');
            out.endedUtc = utcFromStamp(fields.value(0));
            out.outcome = {exchanges::outcomeFromKey(QString::fromUtf8(fields.value(1))), QString::fromUtf8(fields.value(2))};
            out.ended = true;
        } else if (out.ended) {
            throw JournalNotRebuilt(QStringLiteral("the journal %1 goes on after its end (line %2)").arg(path).arg(number + 1));
        } else if (!out.exact) {
            if (const auto reply = field(record, "R "))
                out.source.rawLines << QString::fromLatin1(*reply);
        } else {
            // In versions 2 and 3, any record that is not a known one is an event.
            isEvent = true;
            anyEvent = true;
            if (eventsFrom < 0)
                eventsFrom = from;
            eventsTo = next;
        }
        // A header record between events closes the current run, so it never enters the
        // transcript.
        if (!isEvent)
            takeEvents();
        from = next;
    }
    takeEvents();
    // Version 1 may hold no replies at all and still be read.
    if (out.exact && !anyEvent)
        throw JournalNotRebuilt(QStringLiteral("the journal %1 holds no records of the line%2")
                                    .arg(path, out.lastRecordTorn ? QStringLiteral(" but a torn one") : QString()));
    return out;
}

} // namespace lmrk::archive
