#include "CleanLine.h"

#include "link/HandheldLink.h"
#include "link/StatusList.h"
#include "text/TextRules.h"

#include <QRegularExpression>

namespace lmrk::exchanges {

namespace {

// Received bytes as a person can read them: one character per byte, control
// characters as escapes.
QString printable(const QByteArray &bytes)
{
    QString out;
    for (const char c : bytes) {
        const auto byte = uchar(c);
        if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else if (byte < 0x20 || byte == 0x7f)
            out += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        else
            out += QChar(byte);
    }
    return out;
}

} // namespace

StillSending::StillSending(const QString &discarded)
    : m_message(QStringLiteral("The LoftReader is still sending an earlier listing; wait until it ends or switch it "
                               "off and on, then try again (discarded: %1)")
                    .arg(discarded)),
      m_utf8(m_message.toUtf8())
{
}

QCoro::Task<> requireCleanLine(link::HandheldLink &link, link::StatusList &status)
{
    const link::HandheldLink::Drained drained = co_await link.drain();
    if (drained.count == 0)
        co_return;
    const QString what = QStringLiteral("%1 bytes, the last \"%2\"").arg(text::decimal(drained.count), printable(drained.last));
    if (!drained.quiet)
        throw StillSending(what);
    status.AddStatus(QStringLiteral("Discarded what was left on the line: ") + what, link::StatusKind::Warning);
}

void refuseListingLine(const QString &reply)
{
    // Every line a listing has: an announcement, a file header, its date line (also by
    // the date in its columns 16-25), an entry (also by its number and stamp in columns
    // 6-13), the listing's end, a debug value line.
    static const QRegularExpression listingLine(QStringLiteral("Printing |Log File nr:|Log started on|^.{15}\\d\\d\\D\\d\\d\\D\\d{4}"
                                                               "|^Entry|^.{5}[ \\d]{2}\\d\\d\\d:\\d\\d|Datalog end|Debug data"
                                                               "|^(B|S|X|Ar|AR)\\t"));
    if (listingLine.match(reply).hasMatch())
        throw StillSending(QStringLiteral("the reply \"%1\"").arg(quotedReply(reply)));
}

QString quotedReply(const QString &reply, qsizetype longest)
{
    QString text = reply;
    while (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const bool shortened = text.size() > longest;
    return printable(text.left(longest).toLatin1()) + (shortened ? QStringLiteral("...") : QString());
}

} // namespace lmrk::exchanges
