/*
 * Converts a team's limits between the JSON text an audit "limits set" event keeps and a
 * LimitsChange, and folds a list of such changes into the limits in force. limitsDetails writes
 * both bounds, or only the cleared flag; limitsChangeOf reads that text back and raises
 * text::Failure on anything that is not a JSON object or holds a bound that is not a number.
 * LimitsInForce::of replays changes oldest first, and setFor and limitsFor look up an instrument's
 * own set before the default.
 */
#include "LimitsInForce.h"

#include "text/Failure.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace lmrk::archive {

namespace {

const QString kLower = QStringLiteral("lower");
const QString kUpper = QStringLiteral("upper");
const QString kCleared = QStringLiteral("cleared");

QJsonValue limitValue(const std::optional<double> &limit)
{
    // An unset bound is written as JSON null, so the key is always present; limitOf reads null and
    // a missing key alike as no bound.
    return limit ? QJsonValue(*limit) : QJsonValue();
}

std::optional<double> limitOf(const QJsonObject &object, const QString &key, const QString &details)
{
    const QJsonValue value = object.value(key);
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    // A bound given as text, such as "5", raises rather than being converted.
    if (!value.isDouble())
        throw text::Failure(QStringLiteral("the limits \"%1\" hold a %2 limit that is not a number").arg(details, key));
    return value.toDouble();
}

} // namespace

QString limitsDetails(const analysis::Limits &limits, bool cleared)
{
    QJsonObject object{{kLower, limitValue(limits.lower)}, {kUpper, limitValue(limits.upper)}};
    // A cleared change drops both bounds, so the text is only {"cleared":true}, and reading it
    // back gives cleared with both bounds nullopt.
    if (cleared)
        object = {{kCleared, true}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

LimitsChange limitsChangeOf(const QString &details)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(details.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw text::Failure(QStringLiteral("the limits \"%1\" cannot be read").arg(details));
    const QJsonObject object = document.object();
    LimitsChange change;
    // A missing "cleared" key reads as false, so details without it count as a setting.
    change.cleared = object.value(kCleared).toBool();
    change.set.limits = {limitOf(object, kLower, details), limitOf(object, kUpper, details)};
    return change;
}

LimitsInForce LimitsInForce::of(const QList<LimitsChange> &changes)
{
    LimitsInForce out;
    for (const LimitsChange &change : changes) {
        const LimitsSet &set = change.set;
        // An empty serial is the default: each change replaces it, and a cleared one keeps who and
        // when but no bounds, so defaults stays set rather than going back to nullopt.
        if (set.serial.isEmpty()) {
            out.defaults = set;
            if (change.cleared)
                out.defaults->limits = {};
            continue;
        }
        const auto at = std::find_if(out.own.begin(), out.own.end(), [&](const LimitsSet &own) { return own.serial == set.serial; });
        if (change.cleared) {
            // Clearing an instrument that has no limits of its own changes nothing.
            if (at != out.own.end())
                out.own.erase(at);
        } else if (at != out.own.end()) {
            *at = set;
        } else {
            // Inserting at lower_bound keeps own sorted by serial, and since a serial already
            // present was replaced above, each serial appears once; for example own A, C and a set
            // for B gives A, B, C.
            out.own.insert(std::lower_bound(out.own.begin(), out.own.end(), set,
                                            [](const LimitsSet &a, const LimitsSet &b) { return a.serial < b.serial; }),
                           set);
        }
    }
    return out;
}

const LimitsSet *LimitsInForce::ownSet(const QString &serial) const
{
    // An empty serial never matches an own set, so setFor falls through to the default.
    if (serial.isEmpty())
        return nullptr;
    const auto at = std::find_if(own.begin(), own.end(), [&](const LimitsSet &set) { return set.serial == serial; });
    return at == own.end() ? nullptr : &*at;
}

const LimitsSet *LimitsInForce::setFor(const QString &serial) const
{
    if (const LimitsSet *mine = ownSet(serial))
        return mine;
    return defaults ? &*defaults : nullptr;
}

analysis::Limits LimitsInForce::limitsFor(const QString &serial) const
{
    const LimitsSet *set = setFor(serial);
    return set ? set->limits : analysis::Limits{};
}

} // namespace lmrk::archive
