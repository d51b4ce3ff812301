/*
 * Implements archive limits, which shows or changes the team's limits: the default for all
 * instruments and each instrument's own. All options are checked first. Without a change,
 * awaitLimits reads what is in force and show prints it as a table or as JSON with its source. A
 * change needs a reason, asked on a terminal when none is given, and runs on the archive worker:
 * it reads the current setting, lays the given limits over it (or over nothing with --clear),
 * checks lower against upper and calls setLimits. Messages the archive carried back are printed
 * before the new setting is shown.
 */
#include "ArchiveCommandParts.h"
#include "ArchiveWork.h"
#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "StopSignals.h"
#include "TerminalOutput.h"
#include "TerminalQuestion.h"
#include "archive/TeamLimits.h"
#include "text/Failure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <unistd.h>

#include <cmath>

namespace lmrk::cli {

using archive::LimitsInForce;
using archive::LimitsRead;
using archive::LimitsSet;

namespace {

// The word that stands for no limit, in and out.
const QString kNone = QStringLiteral("none");

QString limitWord(const std::optional<double> &limit)
{
    // Formats with the C locale in the shortest form that reads back the same, so 2.5 prints as
    // '2.5' in any user locale; an unset limit prints as the same word givenLimit accepts.
    return limit ? QLocale::c().toString(*limit, 'g', QLocale::FloatingPointShortest) : kNone;
}

QJsonValue limitJson(const std::optional<double> &limit)
{
    // No limit becomes JSON null rather than a number.
    return limit ? QJsonValue(*limit) : QJsonValue();
}

// One setting for scripts: serial (null for the default), lower, upper (null for none),
// setBy, host, user, set (UTC, ISO 8601), reason.
QJsonObject settingJson(const LimitsSet &set)
{
    return {{QStringLiteral("serial"), set.serial.isEmpty() ? QJsonValue() : QJsonValue(set.serial)},
            {QStringLiteral("lower"), limitJson(set.limits.lower)},
            {QStringLiteral("upper"), limitJson(set.limits.upper)},
            {QStringLiteral("setBy"), set.role},
            {QStringLiteral("host"), set.host},
            {QStringLiteral("user"), set.user},
            {QStringLiteral("set"), set.utc.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("reason"), set.reason}};
}

// Where the limits shown come from, for scripts: archive, and copied (when the team
// archive could not be read: when this PC took its copy, null when it has none).
void addSource(QJsonObject &object, const LimitsRead &read)
{
    object.insert(QStringLiteral("archive"), read.where);
    // 'copied' is non-null only when the team archive failed and this PC's copy has a valid time;
    // 'copy' is added only on that failure, so its absence means the team archive itself was read.
    object.insert(QStringLiteral("copied"), read.teamFailure.isEmpty() || !read.copiedUtc.isValid()
                                                ? QJsonValue()
                                                : QJsonValue(read.copiedUtc.toUTC().toString(Qt::ISODate)));
    if (!read.teamFailure.isEmpty())
        object.insert(QStringLiteral("copy"), true);
}

QString whoAndWhen(const LimitsSet &set)
{
    return QStringLiteral("%1 on %2 (%3), %4").arg(set.role, set.host, set.user, localTime(set.utc));
}

QString instrumentName(const QString &serial)
{
    return serial.isEmpty() ? QStringLiteral("(default)") : printable(serial);
}

// Every setting in force: the default, then each instrument's own.
QString allText(const LimitsInForce &inForce)
{
    QList<QStringList> rows{{QStringLiteral("INSTRUMENT"), QStringLiteral("LOWER"), QStringLiteral("UPPER"), QStringLiteral("SET BY"),
                             QStringLiteral("SET"), QStringLiteral("REASON")}};
    QList<LimitsSet> sets = inForce.own;
    // The default, when set, is put first so it precedes every instrument's own row; with no
    // setting at all, a sentence replaces the table.
    if (inForce.defaults)
        sets.prepend(*inForce.defaults);
    if (sets.isEmpty())
        return QStringLiteral("No limits are set: statistics count no readings outside.\n");
    for (const LimitsSet &set : sets)
        rows << QStringList{instrumentName(set.serial), limitWord(set.limits.lower), limitWord(set.limits.upper),
                            printable(set.role), localTime(set.utc), printable(set.reason)};
    return alignedTable(rows);
}

// What holds for one instrument.
QString oneText(const LimitsInForce &inForce, const QString &serial)
{
    // setFor gives the setting that applies and ownSet tells whether it is the instrument's own;
    // when it is not, the text calls it the default. An empty serial asks about the default
    // itself.
    const LimitsSet *set = inForce.setFor(serial);
    if (set == nullptr)
        return serial.isEmpty() ? QStringLiteral("No default limits are set.\n")
                                : QStringLiteral("%1 has no limits, and no default is set.\n").arg(printable(serial));
    const QString which = serial.isEmpty()                      ? QStringLiteral("Default for all instruments")
        : inForce.ownSet(serial) != nullptr ? QStringLiteral("%1: its own limits").arg(printable(serial))
                                            : QStringLiteral("%1: the default for all instruments").arg(printable(serial));
    return which + QLatin1Char('\n')
        + alignedTable({{QStringLiteral("Lower:"), limitWord(set->limits.lower)},
                        {QStringLiteral("Upper:"), limitWord(set->limits.upper)},
                        {QStringLiteral("Set by:"), printable(whoAndWhen(*set))},
                        {QStringLiteral("Reason:"), printable(set->reason)}});
}

int show(const LimitsRead &read, const QString &serial, bool oneInstrument, bool json)
{
    if (!read.failure.isEmpty())
        return ArchiveNotRead; // awaitLimits said why
    if (json) {
        QJsonObject object;
        // oneInstrument follows whether --serial was given, not whether the serial is empty, and
        // picks which of the two JSON shapes is printed.
        if (oneInstrument) {
            const LimitsSet *set = read.inForce.setFor(serial);
            // 'own' tells whether the instrument has its own setting; 'inForce' is null when
            // nothing applies to it.
            object = {{QStringLiteral("serial"), serial},
                      {QStringLiteral("own"), read.inForce.ownSet(serial) != nullptr},
                      {QStringLiteral("inForce"), set ? QJsonValue(settingJson(*set)) : QJsonValue()}};
        } else {
            QJsonArray instruments;
            for (const LimitsSet &set : read.inForce.own)
                instruments << settingJson(set);
            object = {{QStringLiteral("default"), read.inForce.defaults ? QJsonValue(settingJson(*read.inForce.defaults)) : QJsonValue()},
                      {QStringLiteral("instruments"), instruments}};
        }
        addSource(object, read);
        printJson(QJsonDocument(object));
        return Done;
    }
    printOut(oneInstrument ? oneText(read.inForce, serial) : allText(read.inForce));
    return Done;
}

// A limit as given on the command line: a number, or "none"; nullopt after a usage error.
std::optional<std::optional<double>> givenLimit(CommandParser &parser, const QCommandLineOption &option)
{
    // Surrounding spaces are trimmed and 'none' matches in any case, as in ' None '. In the nested
    // result, an outer nullopt is a usage error and an empty inner value means no limit.
    const QString text = parser.value(option).trimmed();
    if (text.compare(kNone, Qt::CaseInsensitive) == 0)
        return std::optional<double>();
    bool isNumber = false;
    // The C locale takes '.' as the decimal point, so '1,5' is refused; a value that parses but is
    // not finite is refused too.
    const double value = QLocale::c().toDouble(text, &isNumber);
    if (!isNumber || !std::isfinite(value)) {
        parser.refuse(QStringLiteral("--%1: '%2' is not a number (or none)").arg(option.names().constFirst(), text));
        return std::nullopt;
    }
    return std::optional<double>(value);
}

} // namespace

int archiveLimits(const QStringList &arguments)
{
    const QCommandLineOption serialOption(QStringLiteral("serial"),
                                          QStringLiteral("The instrument whose limits to show or set; without it, the default "
                                                         "for all instruments is set, and every setting is shown."),
                                          QStringLiteral("SERIAL"));
    const QCommandLineOption lower(QStringLiteral("lower"), QStringLiteral("Set the lower limit (a number, or none)."),
                                   QStringLiteral("X"));
    const QCommandLineOption upper(QStringLiteral("upper"), QStringLiteral("Set the upper limit (a number, or none)."),
                                   QStringLiteral("Y"));
    const QCommandLineOption clear(QStringLiteral("clear"),
                                   QStringLiteral("Take the limits away: the instrument takes the default again (the default: "
                                                  "none holds). With --lower or --upper, the limit not given becomes none."));
    const QCommandLineOption reasonOption(QStringLiteral("reason"),
                                          QStringLiteral("Why the limits change; asked for on a terminal when not given."),
                                          QStringLiteral("TEXT"));
    const QCommandLineOption json = jsonOption();
    CommandParser parser(QStringLiteral("archive limits"),
                         QStringLiteral("[--serial SERIAL] [(--lower X | --upper Y | --clear)... --reason TEXT] [options]"),
                         QStringLiteral("Shows or sets the limits that statistics, plots and reports count readings against: "
                                        "the team's, kept in the archive, the default for all instruments and each "
                                        "instrument's own. Without --lower, --upper or --clear it shows what is in force, who "
                                        "set it and when. A change keeps the limit not given as it was, is recorded in the "
                                        "archive's audit trail with who, when and the reason, and holds on every PC that uses "
                                        "the archive. With a team archive, this PC keeps a copy of its limits for when it "
                                        "cannot be reached; limits are set only in the team archive."),
                         {serialOption, lower, upper, clear, reasonOption, json});
    if (!parser.parse(arguments))
        return parser.exitCode();
    const QString serial = parser.value(serialOption);
    // A --serial that is blank or only spaces is refused rather than taken as the default.
    if (parser.isSet(serialOption) && serial.trimmed().isEmpty()) {
        parser.refuse(QStringLiteral("--serial: give the instrument's serial number"));
        return parser.exitCode();
    }
    const bool changes = parser.isSet(lower) || parser.isSet(upper) || parser.isSet(clear);
    if (!changes && parser.isSet(reasonOption)) {
        parser.refuse(QStringLiteral("--reason goes with a change: give --lower, --upper or --clear"));
        return parser.exitCode();
    }
    if (changes && parser.isSet(json)) {
        parser.refuse(QStringLiteral("--json shows the limits: give it without --lower, --upper or --clear"));
        return parser.exitCode();
    }
    std::optional<std::optional<double>> newLower;
    std::optional<std::optional<double>> newUpper;
    // The same parse runs for --lower and --upper and stores through the pointer into newLower or
    // newUpper. An option not given leaves its value nullopt, which later means keep the limit as
    // it was.
    for (auto [option, limit] : {std::pair(&lower, &newLower), std::pair(&upper, &newUpper)}) {
        if (!parser.isSet(*option))
            continue;
        *limit = givenLimit(parser, *option);
        if (!*limit)
            return parser.exitCode();
    }
    // Catches only a clash within the command itself, such as --lower 5 --upper 3; 'none' on
    // either side skips it. A clash with a stored limit is checked on the worker below.
    if (newLower && newUpper && *newLower && *newUpper && **newLower > **newUpper) {
        parser.refuse(QStringLiteral("the lower limit %1 is above the upper limit %2").arg(limitWord(*newLower), limitWord(*newUpper)));
        return parser.exitCode();
    }
    StopSignals stop;
    // Without a change the command only reads and shows; StopSignals lets a signal end the wait
    // with its exit code.
    if (!changes) {
        const std::optional<LimitsRead> read = awaitLimits(stop);
        return read ? show(*read, serial, parser.isSet(serialOption), parser.isSet(json)) : stop.exitCode();
    }

    QString reason = parser.value(reasonOption).trimmed();
    // The terminal is asked only when --reason was not given at all and standard input is a
    // terminal. An explicit empty --reason, or a script without one, falls through to the refusal
    // below.
    if (reason.isEmpty() && !parser.isSet(reasonOption) && ::isatty(STDIN_FILENO) == 1) {
        const std::optional<QString> answer = askOnTerminal(QStringLiteral("Reason for the change of %1: ")
                                                                .arg(serial.isEmpty() ? QStringLiteral("the default limits")
                                                                                      : QStringLiteral("the limits of ") + printable(serial)),
                                                            stop, QStringLiteral("the limits were left as they were"));
        if (!answer)
            return stop.exitCode();
        reason = *answer;
    }
    if (reason.isEmpty()) {
        parser.refuse(QStringLiteral("why do the limits change? Give --reason TEXT; nothing was changed"));
        return parser.exitCode();
    }

    // The settings are read here, before the worker starts, and the lambda captures them by
    // reference.
    const archive::ArchiveSettings settings = archive::ArchiveSettings::fromUserSettings();
    // cleared means --clear with no new value, so the setting is taken away. fromNothing is true
    // for any --clear, so the limits start empty: with --clear --lower 2, the upper limit becomes
    // none instead of keeping its stored value.
    const bool cleared = parser.isSet(clear) && !newLower && !newUpper;
    const bool fromNothing = parser.isSet(clear);
    struct Outcome
    {
        LimitsRead read;
        QString failure;
    };
    // Every text::Failure inside the worker is caught into Outcome.failure, so it comes back here
    // as text rather than as an exception; nullopt means the wait was stopped.
    const std::optional<Outcome> done = awaitArchive<Outcome>(
        stop, QStringLiteral("the limits were left as they were, unless the archive had already recorded the change"),
        [&](const archive::sql::StopCheck &stopped) {
            Outcome outcome;
            try {
                // A limit not given stays as the instrument's own setting (or the default's) has it.
                analysis::Limits limits;
                if (!fromNothing) {
                    const LimitsRead before = archive::readLimits(settings, stopped);
                    if (!before.whyNotSet.isEmpty())
                        throw text::Failure(before.whyNotSet);
                    // For an instrument only its own setting is the base, never the default, so
                    // its first change starts from no limits; an empty serial takes the default
                    // itself as the base.
                    const LimitsSet *own = serial.isEmpty() ? (before.inForce.defaults ? &*before.inForce.defaults : nullptr)
                                                            : before.inForce.ownSet(serial);
                    if (own != nullptr)
                        limits = own->limits;
                }
                if (newLower)
                    limits.lower = *newLower;
                if (newUpper)
                    limits.upper = *newUpper;
                // Checks the merged limits: a stored upper of 3 with --lower 5 passes the
                // command-line check, but is refused here before setLimits is called.
                if (limits.lower && limits.upper && *limits.lower > *limits.upper)
                    throw text::Failure(QStringLiteral("the lower limit %1 would be above the upper limit %2, so nothing was changed")
                                            .arg(limitWord(limits.lower), limitWord(limits.upper)));
                outcome.read = archive::setLimits(settings, serial, limits, cleared, reason, stopped);
            } catch (const text::Failure &failure) {
                outcome.failure = failure.message();
            }
            return outcome;
        });
    if (!done)
        return stop.exitCode();
    // Messages the archive carried back are printed even when the change failed.
    for (const QString &carried : done->read.carried)
        printError(printable(QStringLiteral("archive: ") + carried));
    if (!done->failure.isEmpty()) {
        printError(printable(QStringLiteral("cannot set the limits: ") + done->failure));
        return ArchiveNotRead;
    }
    // The result is shown from the read that setLimits returned, so it reflects what the archive
    // now holds for this serial.
    printOut(oneText(done->read.inForce, serial));
    return Done;
}

} // namespace lmrk::cli
