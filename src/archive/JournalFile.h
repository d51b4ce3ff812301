#pragma once

#include "exchanges/DownloadRecord.h"
#include "exchanges/Provenance.h"
#include "text/Failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The journal file of one download (Journal.h says when it is written): its name, its
// records and how they are read back, for every version this program reads.
//
// Name: "yyyyMMdd-HHmmsszzz-ID.journal", the start in UTC first so that journals sort
// oldest first; one that could not be written to its end ends in kUnwrittenSuffix.
// Records, one per line, each ended by LF: "LMRK journal 3", "id ID", "port PORT",
// "started TIME", where it was made ("host HOST", "user USER", "program PROGRAM",
// "zone ZONE<TAB>OFFSET"), then one event of the line per record (link/Transcript.h),
// and at the end "end TIME<TAB>OUTCOME<TAB>WHY", the download's end and outcome (its
// stored key). Version 2 has no records of where it was made; version 1 keeps the
// replies alone, as "R REPLY", instead of events. Times are UTC, ISO 8601 with
// milliseconds; text is UTF-8 with its line feeds made spaces.
namespace lmrk::archive {

// The name a journal gets when it could not be written to its end (a full disk): its
// records stop early, and it is recovered as such, never as a download whose program
// stopped.
inline const QString kUnwrittenSuffix = QStringLiteral(".unwritten.journal");

// A journal that this program cannot rebuild into the download it holds: an unknown
// version, records that are no events or do not fit the download's reading, no records.
class JournalNotRebuilt : public text::Failure
{
public:
    using text::Failure::Failure;
};

// The file name of a new journal.
QString journalFileName(const QDateTime &startedUtc, const QString &id);

// The first records of a new journal, each ended: the version, its id, the port, the
// start and where it was made.
QByteArray journalStart(const QString &id, const QString &port, const QDateTime &startedUtc, const exchanges::Provenance &made);

// The last record of a journal, without its LF: when and how `record` ended.
QByteArray journalEnd(const exchanges::DownloadRecord &record);

// What a journal file holds, as written.
struct JournalRecords
{
    QString id;                  // its id record, else the id in its name
    QString port;
    QDateTime startedUtc;        // invalid when it does not say
    exchanges::Provenance made;  // unknown in journals older than it
    bool exact = true;           // false for version 1, which keeps the replies alone
    exchanges::DownloadRecord source; // its events as a transcript; for version 1 its replies as raw lines
    bool ended = false;          // it has its end record, with:
    QDateTime endedUtc;
    exchanges::OutcomeReason outcome;
    bool lastRecordTorn = false; // the file ends inside a record, which is left out
};

// Reads the journal `path`. A whole journal ends with an LF; whatever follows the last
// one is a record torn by a crash or a power cut, left out (lastRecordTorn): what it says
// cannot be known, and its shorter text may still read as another value. Raises a
// JournalNotRebuilt for an unknown version, records after the end, or (but for version
// 1) no event at all; a text::Failure when the file cannot be read.
JournalRecords readJournalFile(const QString &path);

} // namespace lmrk::archive
