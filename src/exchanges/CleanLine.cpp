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

void requireCleanLine(link::HandheldLink &link, link::StatusList &status)
{
    const link::HandheldLink::Drained drained = link.drain(kQuietMs, kQuietBoundMs);
    if (drained.count == 0)
        return;
    const QString what = QStringLiteral("%1 bytes, the last \"%2\"").arg(text::decimal(drained.count), printable(drained.last));
    if (!drained.quiet)
        throw StillSending(what);
    status.AddStatus(QStringLiteral("Discarded what was left on the line: ") + what, link::StatusKind::Warning);
}

void refuseListingLine(const QString &reply)
{
    // File header, its date line, an entry, the listing's end, a debug value line.
    static const QRegularExpression listingLine(
        QStringLiteral("Log File nr:|Log started on|^Entry|Datalog end|Debug data|Printing |^(B|S|X|Ar|AR)\\t"));
    if (listingLine.match(reply).hasMatch())
        throw StillSending(QStringLiteral("the reply \"%1\"").arg(printable(reply.toLatin1())));
}

} // namespace lmrk::exchanges
