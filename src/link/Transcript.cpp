/*
 * Writes each LineEvent as one text line of a transcript and reads it back, and builds events from
 * older replies kept as plain text. A read record is "role length end payload", for example "reply
 * 12 cr OK\r"; other records start with "drained", "sent", "send-failed" or "closed". Decoding
 * splits only the leading fields into views and keeps the rest, spaces included, as the payload.
 * Any line that does not fit its layout throws a Failure. LineEvent::reply() and cut() turn a read
 * record into the text the caller gets and say whether it stopped at its length.
 */
#include "Transcript.h"

#include "text/Failure.h"

#include <array>
#include <utility>

namespace lmrk::link {

namespace {

// The names written in records for each role and end; nameOf and valueOf map between them both
// ways.
constexpr std::array<std::pair<ReplyRole, const char *>, 8> kRoles{{
    {ReplyRole::Reply, "reply"},
    {ReplyRole::Serial, "serial"},
    {ReplyRole::SerialRest, "serial-rest"},
    {ReplyRole::Announcement, "announcement"},
    {ReplyRole::ListingLine, "line"},
    {ReplyRole::DateLine, "date"},
    {ReplyRole::LineRest, "line-rest"},
    {ReplyRole::Any, "any"},
}};

constexpr std::array<std::pair<LineEvent::End, const char *>, 6> kEnds{{
    {LineEvent::End::LineFeed, "lf"},
    {LineEvent::End::CarriageReturn, "cr"},
    {LineEvent::End::Length, "length"},
    {LineEvent::End::TimeOut, "timeout"},
    {LineEvent::End::Failed, "failed"},
    {LineEvent::End::Unknown, "unknown"},
}};

template <typename Value, size_t N>
const char *nameOf(const std::array<std::pair<Value, const char *>, N> &names, Value value)
{
    for (const auto &[v, name] : names)
        if (v == value)
            return name;
    // A value missing from the table encodes as an empty name, which valueOf will not accept when
    // decoding.
    return "";
}

template <typename Value, size_t N>
bool valueOf(const std::array<std::pair<Value, const char *>, N> &names, QByteArrayView name, Value &value)
{
    for (const auto &[v, n] : names)
        if (name == QByteArrayView(n)) {
            value = v;
            return true;
        }
    // An unknown name leaves `value` unchanged.
    return false;
}

// A reason as one line: an LF would end the event early.
QByteArray oneLine(const QString &text)
{
    QByteArray out = text.toUtf8();
    // Only LF is replaced; a CR stays in the text.
    out.replace('\n', ' ');
    return out;
}

text::Failure notAnEvent(QByteArrayView line)
{
    // The damaged line is quoted as Latin-1, cut to 80 bytes.
    return text::Failure(QStringLiteral("not a record of the line: \"%1\"").arg(QString::fromLatin1(line.first(qMin(line.size(), qsizetype(80))))));
}

// The first words of a line, then its rest (which may hold spaces), as views into it:
// a record is read without a copy of each of its fields.
struct Words
{
    static constexpr int kMost = 3;
    std::array<QByteArrayView, kMost + 1> fields;
    qsizetype size = 0;

    // A field past the last one is an empty view, so it equals none of the keywords.
    QByteArrayView value(qsizetype i) const { return i < size ? fields[size_t(i)] : QByteArrayView(); }
};

// The first `count` (at most Words::kMost) space-separated words of `line`, then its rest.
Words words(QByteArrayView line, int count)
{
    // A line with fewer words than asked gives fewer fields. For example, words("a b c d e", 3)
    // gives "a", "b", "c", "d e" (size 4), but words("a b", 3) gives "a", "b" (size 2). A trailing
    // space still yields an empty last field.
    Words out;
    qsizetype from = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype space = line.indexOf(' ', from);
        if (space < 0) {
            out.fields[size_t(out.size++)] = line.sliced(from);
            return out;
        }
        out.fields[size_t(out.size++)] = line.sliced(from, space - from);
        from = space + 1;
    }
    out.fields[size_t(out.size++)] = line.sliced(from);
    return out;
}

LineEvent decodeEventAt(QByteArrayView line)
{
    LineEvent event;
    const Words head = words(line, 1);
    const QByteArrayView what = head.value(0);
    const QByteArrayView rest = head.value(1);
    if (what == "drained") {
        // Layout "drained <count> quiet|sending <hex>". Exactly 3 fields are required, so "drained
        // 5 quiet" fails, while "drained 0 quiet " (empty hex) decodes with no bytes.
        const Words fields = words(rest, 2);
        bool counted = false;
        event.kind = LineEvent::Kind::Drained;
        event.count = fields.value(0).toLongLong(&counted);
        event.quiet = fields.value(1) == "quiet";
        event.bytes = QByteArray::fromHex(fields.value(2).toByteArray());
        if (!counted || fields.size != 3 || (!event.quiet && fields.value(1) != "sending"))
            throw notAnEvent(line);
        return event;
    }
    if (what == "sent") {
        event.kind = LineEvent::Kind::Sent;
        // The whole rest is the command, spaces included.
        event.bytes = rest.toByteArray();
        return event;
    }
    if (what == "send-failed") {
        event.kind = LineEvent::Kind::SendFailed;
        event.text = QString::fromUtf8(rest);
        return event;
    }
    if (what == "closed") {
        const Words fields = words(rest, 1);
        event.kind = LineEvent::Kind::Closed;
        event.interrupted = fields.value(0) == "interrupted";
        event.text = QString::fromUtf8(fields.value(1));
        // The space before the reason is required, so "closed lost" without it fails; encodeEvent
        // always writes the space.
        if (fields.size != 2 || (!event.interrupted && fields.value(0) != "lost"))
            throw notAnEvent(line);
        return event;
    }
    // Any other line is a read record; its length must fit a qint16. Four fields are required, so
    // an empty payload still needs its space, as in "reply 12 timeout ".
    const Words fields = words(line, 3);
    bool measured = false;
    event.length = fields.value(1).toShort(&measured);
    if (fields.size != 4 || !measured || !valueOf(kRoles, fields.value(0), event.role) || !valueOf(kEnds, fields.value(2), event.end))
        throw notAnEvent(line);
    // A failed read's payload is its reason in UTF-8; any other end keeps the raw bytes.
    if (event.end == LineEvent::End::Failed)
        event.text = QString::fromUtf8(fields.value(3));
    else
        event.bytes = fields.value(3).toByteArray();
    return event;
}

} // namespace

LineEvent LineEvent::read(ReplyRole role, qint16 length, End end, QByteArray bytes)
{
    LineEvent event;
    event.role = role;
    event.length = length;
    event.end = end;
    event.bytes = std::move(bytes);
    return event;
}

LineEvent LineEvent::failedRead(ReplyRole role, qint16 length, const QString &why)
{
    LineEvent event = read(role, length, End::Failed);
    event.text = why;
    return event;
}

LineEvent LineEvent::drained(qint64 count, bool quiet, QByteArray last)
{
    LineEvent event;
    event.kind = Kind::Drained;
    event.count = count;
    event.quiet = quiet;
    event.bytes = std::move(last);
    return event;
}

LineEvent LineEvent::sent(QByteArray command)
{
    LineEvent event;
    event.kind = Kind::Sent;
    event.bytes = std::move(command);
    return event;
}

LineEvent LineEvent::sendFailed(const QString &why)
{
    LineEvent event;
    event.kind = Kind::SendFailed;
    event.text = why;
    return event;
}

LineEvent LineEvent::closed(const QString &why, bool interrupted)
{
    LineEvent event;
    event.kind = Kind::Closed;
    event.text = why;
    event.interrupted = interrupted;
    return event;
}

QString LineEvent::reply(qint16 askedLength) const
{
    switch (end) {
    case End::CarriageReturn:
    case End::Length:
        // Drops the CR, or the last character of a reply cut at its length, as
        // LineFramer::finish() does. For example, "ABCDE" ending on Length gives "ABCD".
        return QString::fromLatin1(bytes.chopped(bytes.isEmpty() ? 0 : 1));
    case End::TimeOut:
    case End::Failed:
        // A timed-out or failed read yields no text.
        return {};
    case End::LineFeed:
    case End::Unknown:
        break;
    }
    Q_UNUSED(askedLength);
    return QString::fromLatin1(bytes);
}

bool LineEvent::cut(qint16 askedLength) const
{
    // An older record has no recorded end. It counts as cut when it does not end on CR and holds
    // one character fewer than asked, for example 7 characters for a read of 8.
    if (end == End::Unknown)
        return !bytes.endsWith('\r') && bytes.size() == askedLength - 1;
    return end == End::Length;
}

QByteArray encodeEvent(const LineEvent &event)
{
    switch (event.kind) {
    case LineEvent::Kind::Drained:
        return "drained " + QByteArray::number(event.count) + (event.quiet ? " quiet " : " sending ") + event.bytes.toHex();
    case LineEvent::Kind::Sent:
        return "sent " + event.bytes;
    case LineEvent::Kind::SendFailed:
        return "send-failed " + oneLine(event.text);
    case LineEvent::Kind::Closed:
        return (event.interrupted ? "closed interrupted " : "closed lost ") + oneLine(event.text);
    case LineEvent::Kind::Read:
        break;
    }
    // The const reference extends the life of the temporary that oneLine returns.
    const QByteArray &payload = event.end == LineEvent::End::Failed ? oneLine(event.text) : event.bytes;
    QByteArray line;
    line.reserve(payload.size() + 24);
    line += nameOf(kRoles, event.role);
    line += ' ';
    line += QByteArray::number(event.length);
    line += ' ';
    line += nameOf(kEnds, event.end);
    line += ' ';
    line += payload;
    return line;
}

LineEvent decodeEvent(const QByteArray &line)
{
    return decodeEventAt(line);
}

QList<LineEvent> decodeTranscript(const QByteArray &transcript)
{
    QList<LineEvent> events;
    // One record per LF, plus one for a last line without its LF.
    events.reserve(transcript.count('\n') + 1);
    qsizetype from = 0;
    // A final LF yields no empty record, but an empty line in between fails to decode.
    while (from < transcript.size()) {
        qsizetype end = transcript.indexOf('\n', from);
        if (end < 0)
            end = transcript.size();
        try {
            events << decodeEventAt(QByteArrayView(transcript).sliced(from, end - from));
        } catch (const text::Failure &failure) {
            // Records are numbered from 1: the count decoded so far plus one.
            throw text::Failure(QStringLiteral("record %1 is damaged: %2").arg(events.size() + 1).arg(failure.message()));
        }
        from = end + 1;
    }
    return events;
}

QList<LineEvent> eventsOfReplies(const QStringList &replies)
{
    QList<LineEvent> events;
    events.reserve(replies.size());
    // Each reply becomes a read of role Any whose end is Unknown, holding the reply's Latin-1
    // bytes without any line end.
    for (const QString &reply : replies) {
        LineEvent event;
        event.role = ReplyRole::Any;
        event.end = LineEvent::End::Unknown;
        event.bytes = reply.toLatin1();
        events << event;
    }
    return events;
}

} // namespace lmrk::link
