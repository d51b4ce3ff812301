#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace lmrk::link {

// What a read was for, as the exchange that asked for it says. A transcript keeps it,
// so that a download played back reads each reply in the same place it was read live.
enum class ReplyRole {
    Reply,        // a reply of no fixed place (the clock's replies)
    Serial,       // the answer to "%SER"
    SerialRest,   // the rest of a serial reply that filled its read
    Announcement, // the answer to "="
    ListingLine,  // a line of a datalog or debug listing
    DateLine,     // the date line after a file header
    LineRest,     // the rest of a listing or date line that filled its read
    Any,          // a reply of an older record, which did not say what it was for
};

// One thing that happened on the line while a download held it, in the order it happened.
struct LineEvent
{
    enum class Kind {
        Drained, // the line was drained before the first command
        Sent,    // a command was written
        SendFailed,
        Read,    // gets returned or failed
        Closed,  // the line was lost or the user ended the exchange, between or inside reads
    };
    // How a read ended.
    enum class End {
        LineFeed,       // on an LF (a CR before it is kept in the reply)
        CarriageReturn, // on a CR whose LF had not come yet (the reply loses the CR)
        Length,         // at the read's length, before any line end (the reply loses its last byte)
        TimeOut,        // nothing complete came in time: the empty reply
        Failed,         // the line had failed: `text` says why
        Unknown,        // an older record's reply: the end is guessed from its text
    };

    Kind kind = Kind::Read;
    ReplyRole role = ReplyRole::Reply; // Read
    qint16 length = 0;                 // Read: the most it could take
    End end = End::LineFeed;           // Read
    QByteArray bytes;    // Read: what the reply took, without a final LF; Sent: the command;
                         // Drained: the last bytes dropped
    QString text;        // Failed read, SendFailed, Closed: the reason
    qint64 count = 0;    // Drained: bytes dropped
    bool quiet = false;  // Drained: the line fell silent
    bool interrupted = false; // Closed: by the user or a signal, not by the line

    static LineEvent read(ReplyRole role, qint16 length, End end, QByteArray bytes = {});
    static LineEvent failedRead(ReplyRole role, qint16 length, const QString &why);
    static LineEvent drained(qint64 count, bool quiet, QByteArray last);
    static LineEvent sent(QByteArray command);
    static LineEvent sendFailed(const QString &why);
    static LineEvent closed(const QString &why, bool interrupted);

    // What gets returned for a Read.
    QString reply(qint16 askedLength) const;
    // True when the reply stopped at its length (gets' lastReplyCut()).
    bool cut(qint16 askedLength) const;
};

// One event as one line of text (no LF), and back. Reading raises a text::Failure for a
// line that is no event.
QByteArray encodeEvent(const LineEvent &event);
LineEvent decodeEvent(const QByteArray &line);

// The events of a transcript: one line each, each ended by an LF. Raises a text::Failure
// naming the first record that is no event.
QList<LineEvent> decodeTranscript(const QByteArray &transcript);

// A transcript of the replies an older record kept (raw lines only): each a read of any
// role whose end is guessed as those records were always read.
QList<LineEvent> eventsOfReplies(const QStringList &replies);

} // namespace lmrk::link
