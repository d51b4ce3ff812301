#pragma once

#include "ArchiveSettings.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// Electronic signatures: a person's signature on a download as it stands, an event of the
// audit trail ("signed") that is never changed or taken away; a second one adds to the
// first. Only a team archive on PostgreSQL holds them: the signer proves the password of
// the archive role again on a connection of its own, and the owner's function lmrk_sign
// stamps the role, the server's time and the download's digest.
namespace lmrk::archive {

// What a signature says of the download.
enum class Meaning { Reviewed, Approved, Rejected };

// "reviewed", "approved", "rejected": the meaning as signatures keep it.
QString meaningText(Meaning meaning);

// The meaning a text names; nullopt for any other text.
std::optional<Meaning> meaningFrom(const QString &text);

// One signature of a download, as its event recorded it.
struct Signature
{
    qint64 seq = 0;   // its event's number in the audit trail
    QString role;     // the archive role that signed, as the server knew its session
    QString name;     // the person's full name: the role's comment when it signed
    QDateTime utc;    // when, by the server's clock
    QString timeZone; // the signer's PC's time zone, an IANA id
    QString meaning;  // meaningText()
    QString reason;   // why, as the signer said it; may be empty
    QString digest;   // the download's digest signed (Digest.h)
    // The download still holds what was received (archive check finds no fault in it)
    // and still has the digest signed.
    bool valid = false;

    bool operator==(const Signature &) const = default;
};

// The signatures of download `downloadId` in `db`, oldest first, each with its validity;
// none on an archive that holds none. Reads only; raises a text::Failure saying `what`.
QList<Signature> signaturesOf(const QSqlDatabase &db, qint64 downloadId, const QString &what);

// Each signature in `db` that no longer holds, named for archive check: "download 3:
// the signature of Rita Reviewer (role reviewer) of 2026-12-14 09:30:00 UTC, approved, no
// longer holds: ...". `faulty` are the downloads in which the check found a fault. Reads
// only; raises a text::Failure saying `what`.
QStringList signatureProblems(const QSqlDatabase &db, const QSet<qint64> &faulty, const QString &what);

// What a signer asks for.
struct SignatureRequest
{
    qint64 downloadId = 0;
    Meaning meaning = Meaning::Reviewed;
    QString reason;
};

// Why download `downloadId` cannot be signed in the archive `settings` names, known before
// any password is asked: the archive is switched off, or it is an SQLite archive, which
// has no server to prove a password to. Empty when signing may be tried.
QString whyNoSignatures(const ArchiveSettings &settings, qint64 downloadId);

// Signs a download in the archive `settings` names, as its role (settings.user) with
// `password`, on a connection of its own: refused unless the server asked for that
// password and took it (trust lets anyone in, and proves nothing), the role may sign
// (a reviewer's or a PC's role; never a read-only one), has a full name, and the
// download is there, not deleted, and holds what was received. The signature is kept as
// an event through the owner's function lmrk_sign with this PC's time zone, host and user,
// and returned as kept. Raises a text::Failure that says, in the program's words, why
// nothing was signed: whyNoSignatures() first.
// The password is used for that connection only: never kept, logged or said.
Signature sign(const ArchiveSettings &settings, const QString &password, const SignatureRequest &request);

} // namespace lmrk::archive
