#include "CommandParser.h"
#include "Commands.h"
#include "ExitCode.h"
#include "OutputFiles.h"
#include "TerminalOutput.h"
#include "archive/Archive.h"
#include "store/LogStore.h"
#include "text/Failure.h"

#include <functional>

namespace lmrk::cli {

using archive::Archive;
using archive::DownloadSummary;
using exchanges::DownloadRecord;

namespace {

QString number(qint64 value)
{
    return QString::number(value);
}

QString localTime(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

QString listingName(const DownloadRecord &record)
{
    return record.kind == DownloadRecord::Kind::Debug ? QStringLiteral("Debug") : QStringLiteral("Datalog");
}

// The archive the settings name, for one step; a Failure (the archive cannot be opened or
// read) ends the command with its message.
int withArchive(const std::function<int(Archive &)> &step)
{
    try {
        Archive archive(archive::ArchiveSettings::fromUserSettings());
        return step(archive);
    } catch (const text::Failure &failure) {
        printError(QStringLiteral("archive: ") + failure.message());
        return ArchiveNotRead;
    }
}

// The download ID, the one word the command takes; nullopt after a usage error.
std::optional<qint64> downloadId(CommandParser &parser)
{
    const QStringList words = parser.positionalArguments();
    bool isNumber = false;
    const qint64 id = words.value(0).toLongLong(&isNumber);
    if (words.isEmpty() || !isNumber || id <= 0) {
        parser.refuse(words.isEmpty() ? QStringLiteral("which download? Give its ID, as 'lmrk-cli archive list' shows it")
                                      : QStringLiteral("'%1' is not a download ID").arg(words.constFirst()));
        return std::nullopt;
    }
    return id;
}

int noSuchDownload(qint64 id)
{
    printError(QStringLiteral("the archive has no download %1").arg(id));
    return ArchiveNotRead;
}

int listDownloads(const QStringList &arguments)
{
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Only the downloads of this instrument."),
                                    QStringLiteral("SERIAL"));
    CommandParser parser(QStringLiteral("archive list"), QStringLiteral("[options]"),
                         QStringLiteral("Lists the downloads in the archive, newest first."), {serial});
    if (!parser.parse(arguments))
        return parser.exitCode();
    return withArchive([&](Archive &archive) {
        const QString wanted = parser.value(serial);
        QList<DownloadSummary> downloads;
        for (const DownloadSummary &d : archive.downloads()) {
            if (wanted.isEmpty() || d.record.serial.trimmed() == wanted)
                downloads << d;
        }
        QList<QStringList> rows{{QStringLiteral("ID"), QStringLiteral("STARTED"), QStringLiteral("INSTRUMENT"),
                                 QStringLiteral("LISTING"), QStringLiteral("FILES"), QStringLiteral("NEW"),
                                 QStringLiteral("ENTRIES"), QStringLiteral("OUTCOME")}};
        for (const DownloadSummary &d : downloads)
            rows << QStringList{number(d.id), localTime(d.record.startedUtc), printable(d.record.serial.trimmed()),
                                listingName(d.record), number(d.files), number(d.newFiles), number(d.entries),
                                printable(exchanges::outcomeText(d.record.ended))};
        printOut(alignedTable(rows));
        return int(Done);
    });
}

int showDownload(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive show"), QStringLiteral("ID [options]"),
                         QStringLiteral("Shows one download of the archive: where and when it ran, how it ended, and its "
                                        "files."),
                         {});
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    return withArchive([&](Archive &archive) {
        const std::optional<DownloadSummary> d = archive.download(*id);
        if (!d)
            return noSuchDownload(*id);
        const DownloadRecord &r = d->record;
        QString out = printable(archive::downloadTitle(*d)) + QLatin1Char('\n');
        out += alignedTable({{QStringLiteral("Port:"), r.port},
                             {QStringLiteral("Started:"), localTime(r.startedUtc)},
                             {QStringLiteral("Ended:"), localTime(r.endedUtc)},
                             {QStringLiteral("Listing:"), QStringLiteral("%1, %2 announced").arg(listingName(r), number(r.announced))},
                             {QStringLiteral("Outcome:"), printable(exchanges::outcomeText(r.ended))},
                             {QStringLiteral("Lines:"), QStringLiteral("%1 received").arg(r.rawLines.size())},
                             {QStringLiteral("Files:"), QStringLiteral("%1 (%2 new), %3 entries")
                                                            .arg(number(d->files), number(d->newFiles), number(d->entries))}});
        QList<QStringList> files{{QStringLiteral("SLOT"), QStringLiteral("FILE NR"), QStringLiteral("LOGGED ON"),
                                  QStringLiteral("ENTRIES"), QStringLiteral("NEW")}};
        for (const archive::ArchivedFile &f : archive.files(*id))
            files << QStringList{number(f.slot), number(f.fileNr), printable(f.loggedOn), number(f.entries),
                                 f.isNew ? QStringLiteral("yes") : QStringLiteral("no")};
        if (files.size() > 1)
            out += QLatin1Char('\n') + alignedTable(files);
        printOut(out);
        return int(Done);
    });
}

int exportDownload(const QStringList &arguments)
{
    CommandParser parser(QStringLiteral("archive export"), QStringLiteral("ID [options]"),
                         QStringLiteral("Writes one download of the archive as download writes it, as it is after Open "
                                        "in the window's archive browser."),
                         OutputFiles::options());
    if (!parser.parse(arguments, 1))
        return parser.exitCode();
    const std::optional<qint64> id = downloadId(parser);
    if (!id)
        return parser.exitCode();
    store::LogStore store;
    const QString noDebugReport;
    QString serialReply;
    const OutputFiles outputs(parser, store, noDebugReport, serialReply);
    if (outputs.isEmpty()) {
        parser.refuse(QStringLiteral("nothing to write: give --report, --save, --csv or --csv-semicolon"));
        return parser.exitCode();
    }
    try {
        outputs.check();
    } catch (const text::Failure &failure) {
        printError(failure.message());
        return OutputNotWritten;
    }
    return withArchive([&](Archive &archive) {
        if (!archive.download(*id))
            return noSuchDownload(*id);
        serialReply = archive.load(*id, store).record.serial;
        const OutputFiles::Written written = outputs.write();
        for (const QString &failure : written.failures)
            printError(failure);
        return int(written.failures.isEmpty() ? Done : OutputNotWritten);
    });
}

} // namespace

int archiveCommand(const QStringList &arguments)
{
    const QList<std::pair<QString, int (*)(const QStringList &)>> commands{
        {QStringLiteral("list"), listDownloads}, {QStringLiteral("show"), showDownload}, {QStringLiteral("export"), exportDownload}};
    const QString word = arguments.value(0);
    for (const auto &[name, run] : commands) {
        if (name == word)
            return run(arguments.mid(1));
    }
    const QString help = QStringLiteral("Usage: lmrk-cli archive list [--serial SERIAL]\n"
                                        "       lmrk-cli archive show ID\n"
                                        "       lmrk-cli archive export ID [--report FILE] [--save FILE] [--csv FILE]\n"
                                        "The downloads kept in the archive that the settings name. Run 'lmrk-cli archive "
                                        "COMMAND --help' for more.\n");
    if (word == QLatin1String("-h") || word == QLatin1String("--help")) {
        printOut(help);
        return Done;
    }
    printError((word.isEmpty() ? QStringLiteral("archive: which command?\n") : QStringLiteral("archive: no command '%1'\n").arg(word))
               + help);
    return WrongUsage;
}

} // namespace lmrk::cli
