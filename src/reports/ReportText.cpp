/*
 * Formats one signature as a single report line, adding time zone, reason and the not-valid mark
 * only where they apply.
 */
#include "ReportText.h"

namespace lmrk::reports {

QString signatureLine(const ReportSignature &signature)
{
    // With no name, the role fills the name's place, so a role "reviewer" reads "by reviewer
    // (reviewer)"; the time is converted to UTC first.
    QString line = QStringLiteral("%1 by %2 (%3) on %4 UTC")
                       .arg(signature.meaning, signature.name.isEmpty() ? signature.role : signature.name, signature.role,
                            signature.utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!signature.timeZone.isEmpty())
        line += QStringLiteral(" (%1)").arg(signature.timeZone);
    if (!signature.reason.isEmpty())
        line += QStringLiteral(": ") + signature.reason;
    if (!signature.valid)
        line += QStringLiteral("; NOT VALID: the download no longer matches what was signed");
    return line;
}

} // namespace lmrk::reports
