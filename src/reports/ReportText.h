#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace lmrk::reports {

// One signature of a stored download, as the report prints it.
struct ReportSignature
{
    QString role;     // the archive role that signed
    QString name;     // the person's full name
    QDateTime utc;    // when, by the archive's clock
    QString timeZone; // the signer's time zone
    QString meaning;  // reviewed, approved, rejected
    QString reason;
    bool valid = true; // false once the download no longer matches what was signed
};

// A table of text as the report prints it: the header, then the rows, one text a cell.
struct TextTable
{
    QStringList header;
    QList<QStringList> rows;
};

// What a report says besides its logs, the same from every front end: whose it is, what
// it covers and where it came from (label and value each), its signatures, a history's
// downloads, and what each page's foot names. Instrument text in it is plain text.
struct ReportText
{
    QString serial = {};  // the instrument's serial number; empty when unknown
    QString subject = {}; // what it covers: "download 12 of LR-04711, 2026-12-12 14:03", ...
    QList<std::pair<QString, QString>> provenance = {};
    // A stored download's signatures, none: "not signed"; nullopt where the report is not
    // of one stored download (a history, a log never stored), which leaves them out.
    std::optional<QList<ReportSignature>> signatures = std::nullopt;
    TextTable downloads = {}; // a history: a line for each of its downloads; empty otherwise
    QString foot = {};        // "download 12, digest 3f…": where every page came from
};

// The line a report prints for a signature: "approved by Jane Doe (reviewer) on
// 2026-12-12 14:03:00 UTC (Europe/Berlin): reason", and "NOT VALID: the download changed
// since" where it no longer holds.
QString signatureLine(const ReportSignature &signature);

} // namespace lmrk::reports
