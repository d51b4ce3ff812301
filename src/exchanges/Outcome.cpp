/*
 * Maps each Outcome to a stored key and a shown text through one table, so the two spellings and
 * the reverse lookup stay in step. outcomeText adds the reason after a colon when there is one.
 */
#include "Outcome.h"

#include <array>
#include <utility>

namespace lmrk::exchanges {

namespace {

struct OutcomeWords
{
    Outcome outcome;
    const char *key;
    const char *text;
};

constexpr std::array kWords{
    OutcomeWords{Outcome::PortNotOpened, "port not opened", "Port not opened"},
    OutcomeWords{Outcome::NoAnswer, "no answer", "No answer"},
    OutcomeWords{Outcome::NoListing, "no listing", "No listing"},
    OutcomeWords{Outcome::NoDataStored, "no data stored", "No data stored"},
    OutcomeWords{Outcome::Complete, "complete", "Complete"},
    OutcomeWords{Outcome::CutShort, "cut short", "Cut short"},
    OutcomeWords{Outcome::ContentFailure, "content failure", "Content failure"},
    OutcomeWords{Outcome::Interrupted, "interrupted", "Interrupted"},
};

// A linear search over the eight entries; an Outcome missing from the table reaches Q_UNREACHABLE.
const OutcomeWords &wordsFor(Outcome outcome)
{
    for (const OutcomeWords &words : kWords)
        if (words.outcome == outcome)
            return words;
    Q_UNREACHABLE();
}

} // namespace

QString outcomeText(const OutcomeReason &outcome)
{
    const QString text = QString::fromLatin1(wordsFor(outcome.outcome).text);
    // CutShort with the reason "line lost" gives "Cut short: line lost"; an empty reason gives
    // "Cut short" alone.
    return outcome.reason.isEmpty() ? text : text + QStringLiteral(": ") + outcome.reason;
}

QString outcomeKey(Outcome outcome)
{
    return QString::fromLatin1(wordsFor(outcome).key);
}

Outcome outcomeFromKey(const QString &key)
{
    for (const OutcomeWords &words : kWords)
        if (key == QLatin1String(words.key))
            return words.outcome;
    // A key that matches no entry in the table is read as CutShort.
    return Outcome::CutShort;
}

} // namespace lmrk::exchanges
