/*
 * Runs the command-line program as a child process against simulated instruments, a temporary
 * settings folder and a temporary output folder, and checks its exit codes, standard error,
 * standard output, written files and archive. Cli starts each run with the test's settings folder
 * and locale, collects both output streams and gives back the exit code. Helpers take the SQLite
 * archive's write lock as another program would, set up a TCP server that never answers, and
 * capture a pseudo-terminal for standard error. Some tests also call library functions in this
 * process (export names, fitted progress lines, port tables, waiting exports) and compare them
 * with what the program prints or must print. Each test starts from the state init() leaves: empty
 * settings, no default archive and no files in the test folder.
 */
#include "ArchiveSamples.h"
#include "DownloadRig.h"
#include "RequiredTools.h"
#include "StatusRecorder.h"
#include "SuitePart.h"
#include "UnwritableFolder.h"
#include "archive/Archive.h"
#include "archive/Journal.h"
#include "archive/PendingDownloads.h"
#include "cli/PortList.h"
#include "cli/TerminalHost.h"
#include "cli/TerminalOutput.h"
#include "exchanges/Provenance.h"
#include "link/PortSetting.h"
#include "ports/PortSource.h"
#include "session/AutoExport.h"
#include "text/DateTimePattern.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QSysInfo>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The two-file listing the simulated instrument sends in most tests, read from the scenario
// folder; kTwoFilesReport is the report it must give, and a run's raw lines are counted from its
// line ends.
const QByteArray kTwoFiles = scenarioFile(QStringLiteral("two-files.txt"));

// Byte for byte with CRLF line ends: each file's number and date, then its entries as entry
// number, time padded with spaces and reading, each file closed by its own end line and the whole
// by the data's end line. checkTwoFilesStatistics works its numbers from these six readings.
const QByteArray kTwoFilesReport = "Loftmere Logged data\r\n"
                                   "Loftmere Datalog file nr:3\r\n"
                                   "Logged On: 05.03.2006               \r\n"
                                   "7\t12:30          \t98.5\r\n"
                                   "8\t12:31          \t99.25\r\n"
                                   "9\t12:32          \t-1.5\r\n"
                                   "Log Ends\r\n"
                                   "Loftmere Datalog file nr:4\r\n"
                                   "Logged On: 06.03.2006               \r\n"
                                   "1\t13:00          \t10\r\n"
                                   "2\t13:01          \t11\r\n"
                                   "3\t13:02          \t12\r\n"
                                   "Log Ends\r\n"
                                   "End Of Data\r\n";
// The report of a listing that holds no file at all: only the head line and the closing line.
const QByteArray kEmptyReport = "Loftmere Logged data\r\nEnd Of Data\r\n";
// What readFile gives for a file it cannot open, so a file that must not exist is compared as a
// value and a missing file never equals an empty one.
const QByteArray kNoFile = "<no file>";

QList<lmrk::archive::DownloadSummary> archivedDownloads()
{
    // A new Archive on each call, opened from the user settings this process sees, so whatever a
    // child process stored since the last call is read; the list comes in the order downloads()
    // gives it.
    return lmrk::archive::Archive(lmrk::archive::ArchiveSettings::fromUserSettings()).downloads();
}

// The last line of what a program wrote: after a failure, lmrk-cli's closing line.
QByteArray lastLine(const QByteArray &text)
{
    // Trimmed first, so the newline that ends the text does not leave an empty last element; an
    // empty text gives an empty array, which a startsWith check then fails.
    return text.trimmed().split('\n').constLast();
}

// The keys of `object` and the JSON type of each value; null is allowed where `nullable`
// names the key.
void checkSchema(const QJsonObject &object, const QMap<QString, QJsonValue::Type> &schema, const QStringList &nullable = {})
{
    // Both key lists come sorted (QJsonObject and QMap keep their keys in order), so an extra key
    // fails as surely as a missing one. A failing QCOMPARE returns from this helper only; the test
    // goes on but is already marked failed.
    QCOMPARE(object.keys(), schema.keys());
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        const QJsonValue::Type type = object.value(it.key()).type();
        // The key is the failure message, so a wrong type names its field. null passes only for
        // the keys `nullable` lists; any other key must hold exactly the schema's type.
        QVERIFY2(type == it.value() || (type == QJsonValue::Null && nullable.contains(it.key())), qPrintable(it.key()));
    }
}

// The whole content of the file at `path`; kNoFile when it cannot be opened, which includes a path
// that does not exist or names a folder.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : kNoFile;
}

// What stands for the save time of a saved datalog file that lmrk-cli wrote as it should.
const QByteArray kSavedInTheRun = "<saved in the run>";

// `bytes` with its second line, where a saved datalog file carries its save time, made `line`.
QByteArray withSecondLine(const QByteArray &bytes, const QByteArray &line)
{
    // Split on '\n' leaves each line's '\r' at its end, so the new second line gets its '\r' back
    // and the join gives the CRLF file as it was but for that line.
    QList<QByteArray> lines = bytes.split('\n');
    // A text of a single line has no second line and comes back unchanged.
    if (lines.size() > 1)
        lines[1] = line + '\r';
    return lines.join('\n');
}

// lmrk-cli as a process with this test's settings folder.
class Cli
{
public:
    // The locale reaches the child through LC_ALL; its time separator is taken from the part
    // before the encoding, "fi_FI.UTF-8" giving QLocale("fi_FI"), so savedInTheRun reads the save
    // time as the child wrote it.
    Cli(const TempSettings &settings, const QString &locale = QStringLiteral("C.UTF-8"))
        : m_timeSeparator(lmrk::text::timeSeparator(QLocale(locale.section(QLatin1Char('.'), 0, 0))))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child reads and writes its settings below this folder, so each test's settings stay
        // apart from the user's and from other tests'.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
        env.insert(QStringLiteral("LC_ALL"), locale);
        process.setProcessEnvironment(env);
        // waitForReadyRead then follows standard error, which waitForError needs; standard output
        // is read only once, by finish().
        process.setReadChannel(QProcess::StandardError);
    }

    void start(const QStringList &arguments)
    {
        // Taken just before the start, so every time the program writes during its run lies at or
        // after it.
        m_started = QDateTime::currentDateTime();
        process.start(QStringLiteral(LMRK_CLI_PROGRAM), arguments);
    }

    // Waits until standard error holds `marker`; false when the program ended first.
    bool waitForError(const QByteArray &marker)
    {
        // err only grows: what is read here stays, and finish() appends the rest, so a marker is
        // sought in all the program has written so far.
        while (!err.contains(marker)) {
            // Ten seconds without a new byte on standard error, or the end of the program, ends
            // the wait with false.
            if (!process.waitForReadyRead(10000))
                return false;
            err += process.readAllStandardError();
        }
        return true;
    }

    int finish()
    {
        // A run that outlasts a minute aborts the whole test program instead of leaving a child
        // behind.
        if (!process.waitForFinished(60000))
            qFatal("lmrk-cli did not end");
        // Taken once the process ended, so the span from m_started to m_ended covers the whole
        // run, for savedInTheRun and for the JSON times a test compares.
        m_ended = QDateTime::currentDateTime();
        err += process.readAllStandardError();
        out = process.readAllStandardOutput();
        // A run ended by a signal the program does not handle, such as SIGKILL, gives -1. The 128
        // + signal codes other tests expect therefore come from a program that catches the signal
        // and exits normally with that code.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // `bytes`, a saved datalog file of this run, with its save time made kSavedInTheRun
    // when the locale's separators write it and it lies within the run; else as it is.
    QByteArray savedInTheRun(const QByteArray &bytes) const
    {
        // The second line, where a saved datalog file keeps its save time; value(1) gives an empty
        // array when there is none, which then fails the '\r' check below.
        const QByteArray line = bytes.split('\n').value(1);
        // Every ':' of the pattern becomes the locale's time separator, the date's as well as the
        // time's: with a separator of '.', the pattern reads dd.MM.yyyy, a tab, then HH.mm.ss.
        const QString format = QStringLiteral("dd:MM:yyyy\tHH:mm:ss").replace(QLatin1Char(':'), m_timeSeparator);
        // A line without its '\r' is no line of a CRLF datalog file; the invalid QDateTime then
        // leaves the bytes unchanged.
        const QDateTime saved = line.endsWith('\r') ? QDateTime::fromString(QString::fromLatin1(line.chopped(1)), format)
                                                    : QDateTime();
        // The file holds whole seconds.
        const QDateTime from = m_started.addMSecs(-m_started.time().msec());
        // Example: a run from 12:00:00.700 to 12:00:03.100 takes saved times from 12:00:00 to
        // 12:00:03. A time outside that span or in another format leaves the bytes as read, so the
        // QCOMPARE that follows shows the real line.
        return saved.isValid() && saved >= from && saved <= m_ended ? withSecondLine(bytes, kSavedInTheRun) : bytes;
    }

    // start() then finish(): the arguments reach the program as given, and the exit code comes
    // back once it ended.
    int run(const QStringList &arguments)
    {
        start(arguments);
        return finish();
    }

    // Sends `signal` once the program runs and waits for its end: the exit code.
    int stopWith(int signal)
    {
        ::kill(pid_t(process.processId()), signal);
        // The signal goes at once; callers first wait for a marker on standard error, so it
        // reaches the program at a known point of its run.
        return finish();
    }

    // Standard output a pipe whose reader has gone, as `| head -1` leaves it once it has
    // its line; for the next start.
    void closeStandardOutput()
    {
        // O_CLOEXEC keeps both ends out of every child; only the copy dup2 puts on standard
        // output, which has no such flag, survives the child's exec.
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            qFatal("no pipe");
        ::close(ends[0]);
        // The read end was closed just before, so the pipe never has a reader and every write to
        // it raises SIGPIPE or fails with EPIPE. The write end is held until this Cli goes, so the
        // descriptor the modifier copies is still open when start() forks.
        m_writeEnd.reset(new int(ends[1]));
        // Runs in the child between fork and exec, and stays set for every later start of this
        // process.
        process.setChildProcessModifier([end = ends[1]] { ::dup2(end, STDOUT_FILENO); });
    }

    // The times of the last run, whole to the millisecond; downloadJson holds the program's own
    // start and end times within them.
    const QDateTime &startedAt() const { return m_started; }
    const QDateTime &endedAt() const { return m_ended; }

    // Public so tests set environment, standard files, working folder and child modifiers before
    // they start a run.
    QProcess process;
    // Standard output, read once by finish(); empty until then.
    QByteArray out;
    // Standard error as far as waitForError has read it, and whole after finish().
    QByteArray err;

private:
    // Deleter for m_writeEnd: closes the descriptor, then frees the int that held it.
    struct CloseFd
    {
        void operator()(int *fd) const
        {
            ::close(*fd);
            delete fd;
        }
    };

    // The locale's time separator, fixed when the Cli is made; savedInTheRun builds its pattern
    // from it.
    QString m_timeSeparator;
    QDateTime m_started;
    QDateTime m_ended;
    // Null until closeStandardOutput(); a second call replaces it, closing the earlier write end.
    std::unique_ptr<int, CloseFd> m_writeEnd;
};

// The name the program's closing line gives each stop signal the tests send; "?" for any other,
// which no expectation uses.
QByteArray signalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "?";
}

// Another program's write to the SQLite archive at `path`, held until release() or the end.
class ArchiveWriteLock
{
public:
    // Opens a connection of its own name, so neither the default connection nor the archive code's
    // connections are touched, and begins an IMMEDIATE transaction: SQLite takes the write lock at
    // once, so every other writer waits while readers go on.
    explicit ArchiveWriteLock(const QString &path)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        m_db.setDatabaseName(path);
        // Aborts the test program if the lock cannot be taken, since every test that uses it
        // depends on the lock being held.
        if (!m_db.open() || !QSqlQuery(m_db).exec(QStringLiteral("BEGIN IMMEDIATE")))
            qFatal("cannot lock the archive");
    }
    ~ArchiveWriteLock()
    {
        // The handle is dropped before removeDatabase, which otherwise warns that the connection
        // is still in use.
        release();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
    }
    void release()
    {
        // ROLLBACK ends the transaction without a write, so the archive is left as it was; the
        // isOpen() check makes a later call, such as the destructor's after an explicit release(),
        // do nothing.
        if (m_db.isOpen() && !QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK")))
            qFatal("cannot release the archive");
        m_db.close();
    }

private:
    // A fixed name, so at most one ArchiveWriteLock may live at a time: a second addDatabase with
    // it would replace the first connection.
    static constexpr QLatin1StringView kConnection{"other program"};
    QSqlDatabase m_db;
};

// The user's archive made a PostgreSQL server at `server`'s port, which takes the
// connection and never answers.
// A lock held by another program is waited for longer than Cli::finish waits for a run,
// so that a run that ends while the lock is held was ended by something else.
void lockWaitOutlastsTheRun()
{
    // 3600 seconds under the key the program reads, against the 60 s that Cli::finish waits before
    // it aborts.
    QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
    settings.setValue(QStringLiteral("Archive/LockWaitSeconds"), 3600);
    // sync() writes the value at once, before the next child starts and reads it.
    settings.sync();
}

void useSilentServer(const QTcpServer &server)
{
    // No sync here: the QSettings destructor writes the values when it goes at the end of this
    // function, which is before the caller starts the program.
    QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
    settings.setValue(QStringLiteral("Archive/Driver"), QStringLiteral("QPSQL"));
    settings.setValue(QStringLiteral("Archive/Host"), QStringLiteral("127.0.0.1"));
    // The port the system chose when the server was told to listen on any free port.
    settings.setValue(QStringLiteral("Archive/Port"), server.serverPort());
    settings.setValue(QStringLiteral("Archive/Database"), QStringLiteral("lmrk"));
}

// Waits until `process` has connected to `server` (then it waits for the server's
// answer); false when it ended first.
bool connectedTo(QTcpServer &server, QProcess &process)
{
    // A local loop that ends at the first of three events: a new connection, the end of the
    // process, or ten seconds.
    QEventLoop connected;
    QObject::connect(&server, &QTcpServer::newConnection, &connected, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &connected, &QEventLoop::quit);
    QTimer::singleShot(10000, &connected, &QEventLoop::quit);
    // Checked before the loop: a connection already made emits no further signal, and a process
    // that already ended would leave exec() waiting the full ten seconds.
    if (!server.hasPendingConnections() && process.state() != QProcess::NotRunning)
        connected.exec();
    // The connection stays pending and is never accepted or read, so the program sees a connected
    // socket that never answers.
    return server.hasPendingConnections();
}

// Only the listing is set; every other field keeps SimScenario's defaults. Used where a run must
// be stopped while the listing is still coming.
SimScenario paced(const QByteArray &listing)
{
    SimScenario scenario;
    scenario.listing = listing;
    return scenario;
}

// An unpaced instrument that may answer nothing at all or hang up after a listing line.
SimScenario faulty(const QByteArray &listing, bool silent, int hangUpAfter)
{
    // unpaced gives the listing without delays; silent and hangUpAfterLine are then set as each
    // data row asks, 0 meaning no hang-up.
    SimScenario scenario = unpaced(listing);
    scenario.silent = silent;
    scenario.hangUpAfterLine = hangUpAfter;
    return scenario;
}

// A pseudo-terminal for lmrk-cli's standard error: what the program writes to it is
// read from the master side while the program runs. It is `columns` wide (0: its width is
// not known), and may be resized while it is used.
class TerminalCapture
{
public:
    explicit TerminalCapture(int columns = 0)
    {
        // posix_openpt, grantpt and unlockpt make the slave side openable by its name; O_NOCTTY
        // keeps the terminal from becoming this process's controlling terminal.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            qFatal("no pseudo-terminal");
        // The path a child opens as its standard error through QProcess::setStandardErrorFile.
        slavePath = QString::fromLocal8Bit(ptsname(m_master));
        // Held open so that the terminal outlives the program, and raw so that bytes pass as written.
        m_slave = ::open(ptsname(m_master), O_RDWR | O_NOCTTY);
        // Raw mode switches off the line discipline's changes: without it a written '\n' would
        // come back as "\r\n" and the carriage returns of the erase sequences could not be counted
        // as the program wrote them.
        termios tio{};
        tcgetattr(m_slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(m_slave, TCSANOW, &tio);
        // 0 gives a size of 0 columns, which a program reading the window size takes as a width
        // that is not known.
        resize(columns);
        // Non-blocking, so take() reads until nothing is left and returns instead of waiting for
        // more.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // take() runs whenever the master has bytes and an event loop runs, so the terminal's
        // buffer does not fill and hold up the program's writes.
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        // The lambda captures this, so the capture must outlive its notifier, which the destructor
        // ensures by resetting it first.
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { take(); });
    }
    ~TerminalCapture()
    {
        // The notifier goes before its descriptor is closed, so it never watches a closed or
        // reused descriptor.
        m_notifier.reset();
        ::close(m_slave);
        ::close(m_master);
    }

    void resize(int columns)
    {
        // 24 rows and `columns` columns; only the width matters to the tests, and a later call
        // changes it while a program writes.
        const winsize size{24, ushort(columns), 0, 0};
        ioctl(m_master, TIOCSWINSZ, &size);
    }

    // The slave side, for a writer in this process.
    int slave() const { return m_slave; }

    // Called by the notifier, and once more by a test after the program ended, so bytes written
    // just before the end are kept too.
    void take()
    {
        char buffer[4096];
        ssize_t got;
        // Stops at the first read that gives nothing: 0, or -1 with EAGAIN on the non-blocking
        // master.
        while ((got = ::read(m_master, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, got);
    }

    // Set once in the constructor.
    QString slavePath;
    // Everything read from the master since the capture was made, erase sequences and all.
    QByteArray bytes;

private:
    int m_master = -1;
    // Kept open for the capture's whole life, so the terminal stays usable and readable after a
    // program closes its standard error.
    int m_slave = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The lines a terminal shows at the end for what a program wrote to it: "\r\x1b[K" erases
// the line being written, so a redrawn progress line leaves nothing behind.
QStringList screenLines(const QByteArray &bytes)
{
    // Example: "3 of 9 lines\r\x1b[K4 of 9 lines\r\x1b[KReady\n" gives the single line "Ready":
    // each erase empties the line being built, and only '\n' ends one.
    QStringList lines;
    QByteArray current;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Near the end mid() gives fewer than four bytes, so a sequence cut short there stays as
        // text.
        if (bytes.mid(i, 4) == "\r\x1b[K") {
            current.clear();
            // Skips the sequence's last three bytes; the loop's ++i skips its first.
            i += 3;
        } else if (bytes.at(i) == '\n') {
            lines << QString::fromLocal8Bit(current);
            current.clear();
        } else {
            current += bytes.at(i);
        }
    }
    // A last line without its '\n', such as a progress line still on the screen, is kept too.
    if (!current.isEmpty())
        lines << QString::fromLocal8Bit(current);
    return lines;
}

// Anchored at both ends: the count alone, or the count with the rate and the time left in seconds
// or minutes, and nothing else on the line, so status lines that merely contain such text do not
// match.
const QRegularExpression kProgressLine(QStringLiteral("^\\d+ of \\d+ lines(, [\\d.]+ lines/s, about \\d+ (s|min) left)?$"));

} // namespace

// Each private slot is one test; those with a _data twin run once per data row, and init() and
// cleanup() run around every one of them.
class CliTest : public QObject
{
    Q_OBJECT

private:
    // The settings folder each Cli passes on to its child; cleared in init().
    TempSettings m_settings;
    // The folder for output files; init() removes its files but not its folders, so tests that
    // make folders clear them themselves.
    QTemporaryDir m_dir;

    // A name within the test's folder.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The words the bash completion offers for a command line whose last word is being completed.
    QStringList bashOffers(const QStringList &words)
    {
        // The script sources the completion file (exit 9 if it cannot), prints how lmrk-cli is
        // registered, then sets COMP_WORDS to the program followed by the words, each
        // single-quoted.
        QString script = QStringLiteral("source '%1' || exit 9\n"
                                        "complete -p lmrk-cli\n"
                                        "COMP_WORDS=('%2'")
                             .arg(QStringLiteral(LMRK_BASH_COMPLETION), QStringLiteral(LMRK_CLI_PROGRAM));
        for (const QString &word : words)
            script += QStringLiteral(" '%1'").arg(word);
        // COMP_CWORD indexes COMP_WORDS, where the program stands at 0, so words.size() points at
        // the last word: for {"archive", ""} it is 2, the empty word being completed.
        script += QStringLiteral(")\nCOMP_CWORD=%1\n_lmrk_cli\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n").arg(words.size());
        // Run through Cli so bash, and the program the completion calls, see this test's settings
        // folder and locale.
        Cli bash(m_settings);
        bash.process.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("-c"), script});
        // Each failure comes back as a two-element list naming its cause, so the QCOMPARE using
        // the result shows what went wrong instead of a bare mismatch.
        if (bash.finish() != 0)
            return {QStringLiteral("<bash failed>"), QString::fromLocal8Bit(bash.err)};
        if (!bash.err.isEmpty())
            return {QStringLiteral("<bash said>"), QString::fromLocal8Bit(bash.err)};
        // One offered word per line; empty lines are dropped, so an empty COMPREPLY leaves only
        // the registration line.
        QStringList lines = QString::fromLocal8Bit(bash.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // `complete -p` names the function bash runs, and that bash offers them in order.
        if (lines.value(0) != QStringLiteral("complete -o nosort -F _lmrk_cli lmrk-cli"))
            return {QStringLiteral("<registered as>"), lines.value(0)};
        // The registration line is dropped; what remains are the offered words in bash's order.
        return lines.mid(1);
    }

    // Limits 0..99 for every instrument, and LR-04711's own: none below, 11.5 above.
    void setLimits()
    {
        // Written under the keys the program reads: a Default pair for every instrument and a pair
        // of LR-04711's own.
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        settings.setValue(QStringLiteral("Limits/Default/Lower"), 0);
        settings.setValue(QStringLiteral("Limits/Default/Upper"), 99);
        // An empty lower limit for LR-04711: no lower limit at all, which the statistics give as
        // null and which no reading can fall below.
        settings.setValue(QStringLiteral("Limits/LR-04711/Lower"), QString());
        settings.setValue(QStringLiteral("Limits/LR-04711/Upper"), 11.5);
    }

    // The statistics of the two files of kTwoFiles, worked by hand, against setLimits().
    static void checkTwoFilesStatistics(const QJsonArray &files)
    {
        // Both files hold three entries. The second's numbers: 10, 11 and 12 give mean 11 and
        // sample deviation sqrt((1 + 0 + 1) / 2) = 1; only 12, its last entry, lies above 11.5, so
        // its excursion begins at 13:02 and, with no later entry, lasts 0 s.
        QCOMPARE(files.size(), 2);
        // Every field of a file's statistics with its JSON type; checkSchema then rejects a
        // missing or an extra key as well as a wrong type.
        const QMap<QString, QJsonValue::Type> schema{
            {"file", QJsonValue::Double},       {"number", QJsonValue::Double},     {"date", QJsonValue::String},
            {"entries", QJsonValue::Double},    {"unreadable", QJsonValue::Double}, {"first", QJsonValue::String},
            {"last", QJsonValue::String},       {"durationSeconds", QJsonValue::Double}, {"min", QJsonValue::Double},
            {"minAt", QJsonValue::String},      {"max", QJsonValue::Double},        {"maxAt", QJsonValue::String},
            {"mean", QJsonValue::Double},       {"stddev", QJsonValue::Double},     {"limits", QJsonValue::Object}};
        const QMap<QString, QJsonValue::Type> limitsSchema{
            {"lower", QJsonValue::Double},  {"upper", QJsonValue::Double},          {"below", QJsonValue::Double},
            {"above", QJsonValue::Double},  {"secondsOutside", QJsonValue::Double}, {"longestExcursionSeconds", QJsonValue::Double},
            {"longestExcursionFrom", QJsonValue::String}};
        for (const QJsonValue &file : files) {
            checkSchema(file.toObject(), schema);
            // Only the lower limit may be null, as setLimits leaves it empty for this instrument.
            checkSchema(file.toObject().value("limits").toObject(), limitsSchema, {"lower"});
        }
        // 98.5, 99.25, -1.5 from 12:30 to 12:32; outside from 12:30 to the end.
        QJsonObject first = files.at(0).toObject();
        // (98.5 + 99.25 - 1.5) / 3 = 196.25 / 3, about 65.4167.
        QVERIFY(qAbs(first.take("mean").toDouble() - 196.25 / 3) < 1e-12);
        // The sample deviation, divided by n - 1: the deviations 33.083, 33.833 and -66.917 square
        // to about 6717.0 in all, 6717.0 / 2 = 3358.5, and its root is about 57.95.
        QVERIFY(qAbs(first.take("stddev").toDouble() - 57.952746555563124) < 1e-12);
        // Against the upper limit 11.5, 98.5 and 99.25 lie above (2); -1.5 is within, as there is
        // no lower limit (below 0). The excursion runs from 12:30 until 12:32, where a reading is
        // back within: 120 s outside, all of it one excursion.
        QCOMPARE(first, QJsonObject({{"file", 1}, {"number", 3}, {"date", "2006-03-05"}, {"entries", 3}, {"unreadable", 0},
                                     {"first", "2006-03-05T12:30:00"}, {"last", "2006-03-05T12:32:00"},
                                     {"durationSeconds", 120}, {"min", -1.5}, {"minAt", "2006-03-05T12:32:00"},
                                     {"max", 99.25}, {"maxAt", "2006-03-05T12:31:00"},
                                     {"limits", QJsonObject{{"lower", QJsonValue()}, {"upper", 11.5}, {"below", 0}, {"above", 2},
                                                            {"secondsOutside", 120}, {"longestExcursionSeconds", 120},
                                                            {"longestExcursionFrom", "2006-03-05T12:30:00"}}}}));
        // 10, 11, 12 from 13:00 to 13:02; only the last is above.
        QCOMPARE(files.at(1).toObject(),
                 QJsonObject({{"file", 2}, {"number", 4}, {"date", "2006-03-06"}, {"entries", 3}, {"unreadable", 0},
                              {"first", "2006-03-06T13:00:00"}, {"last", "2006-03-06T13:02:00"}, {"durationSeconds", 120},
                              {"min", 10}, {"minAt", "2006-03-06T13:00:00"}, {"max", 12}, {"maxAt", "2006-03-06T13:02:00"},
                              {"mean", 11}, {"stddev", 1},
                              {"limits", QJsonObject{{"lower", QJsonValue()}, {"upper", 11.5}, {"below", 0}, {"above", 1},
                                                     {"secondsOutside", 0}, {"longestExcursionSeconds", 0},
                                                     {"longestExcursionFrom", "2006-03-06T13:02:00"}}}}));
    }

private slots:
    // Runs before each test.
    void init()
    {
        // A test that another part of the suite runs is skipped here, so each part runs only its
        // own share.
        if (!inThisSuitePart(*this))
            QSKIP("run by another part of this suite");
        // Settings, the default archive and the test folder's files go; journals and waiting
        // exports stay, which is why tests that count them clear them first.
        m_settings.clear();
        QFile::remove(lmrk::archive::defaultPath());
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(path(name));
    }
    // Tests that set a default locale for in-process formatting get the C locale back, so the next
    // test does not inherit it.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // The same listing downloaded by the window and by lmrk-cli on COM1: --report holds
    // what the window put on the clipboard, --save what File, Save... wrote, and --csv and
    // --csv-semicolon what Export CSV... wrote with either choice.
    void filesAreTheWindows_data()
    {
        // Each row: the listing, whether it is a debug listing, the locale both the window and the
        // run use, and the exit code the run must give.
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("two files") << kTwoFiles << false << "C.UTF-8" << 0;
        // The same listing under a Finnish locale: the window's files and the program's must match
        // there too, and savedInTheRun reads the save time with that locale's separator.
        QTest::newRow("two files, Finnish separators") << kTwoFiles << false << "fi_FI.UTF-8" << 0;
        QTest::newRow("debug listing") << scenarioFile(QStringLiteral("debug-two-records.txt")) << true << "C.UTF-8" << 0;
        listing::DatalogOptions odd;
        odd.files = 3;
        odd.entriesPerFile = 40;
        odd.garbage = true;
        odd.outOfRange = true;
        // Readings that could not be read: 0 in the reports, empty in the CSVs.
        QTest::newRow("garbage and out of range") << listing::datalog(odd) << false << "C.UTF-8" << 3;
    }
    void filesAreTheWindows()
    {
        QFETCH(QByteArray, listing);
        QFETCH(bool, debug);
        QFETCH(QString, locale);
        QFETCH(int, exitCode);
        // The window runs in this process, so its locale is set as the default here; cleanup()
        // resets it.
        QLocale::setDefault(QLocale(locale.section(QLatin1Char('.'), 0, 0)));
        // The window's download of the same listing, with this test's settings.
        DownloadRig d(m_settings, unpaced(listing));
        d.download();
        // For the debug listing Copy All is not triggered; the clipboard is read as it stands
        // after the download.
        if (!debug)
            d.rig->mnuCopyAll->trigger();
        const QByteArray clipboard = WindowRig::clipboardText().toLatin1();
        d.rig.dialogs.saveAnswer = path(QStringLiteral("window.txt"));
        d.rig->mnuSave->trigger();
        // Flavour 0 and 1 are the save dialog's two filters, comma and semicolon CSV, as the
        // startsWith check below shows.
        for (const qsizetype flavour : {0, 1}) {
            d.rig.dialogs.saveAnswer = path(QStringLiteral("window-%1.csv").arg(flavour));
            d.rig.dialogs.saveFilterAnswer = flavour;
            d.rig->exportCsvAction()->trigger();
        }
        // No message the window showed may contain "Not"; all of them are shown on a failure.
        QVERIFY2(d.rig.dialogs.messages.filter(QStringLiteral("Not")).isEmpty(), qPrintable(d.rig.dialogs.messages.join(u'\n')));

        // No --port is given, so the run downloads from the port the settings name.
        Cli cli(m_settings, locale);
        QCOMPARE(cli.run({"download", "--report", path("report.txt"), "--save", path("saved.txt"), "--csv", path("cli-0.csv"),
                          "--csv-semicolon", path("cli-1.csv")}),
                 exitCode);
        // Guards against two empty texts comparing equal: the window must have put a real report
        // on the clipboard.
        QVERIFY(clipboard.size() > 40);
        QCOMPARE(readFile(path(QStringLiteral("report.txt"))), clipboard);
        // The window saved at the rig's clock, lmrk-cli at the time of its run.
        QCOMPARE(cli.savedInTheRun(readFile(path(QStringLiteral("saved.txt")))),
                 withSecondLine(readFile(path(QStringLiteral("window.txt"))), kSavedInTheRun));
        // Each CSV flavour the program wrote must equal the window's byte for byte.
        for (const int flavour : {0, 1}) {
            const QByteArray windowCsv = readFile(path(QStringLiteral("window-%1.csv").arg(flavour)));
            // The head of the first row tells which separator the window used for which filter.
            QVERIFY(windowCsv.startsWith(flavour == 0 ? "serial,file_nr," : "serial;file_nr;"));
            QCOMPARE(readFile(path(QStringLiteral("cli-%1.csv").arg(flavour))), windowCsv);
        }
        // The run stored its download, which the export below reads back.
        QVERIFY2(cli.err.contains("\nArchived as download "), cli.err.constData());

        // The archive gives the same report back: for a debug listing, the debug report.
        Cli exported(m_settings, locale);
        // The only download in the archive, as init() removed the archive before this test.
        QCOMPARE(exported.run({"archive", "export", QString::number(archivedDownloads().constFirst().id), "--report",
                               path("exported.txt")}),
                 0);
        QCOMPARE(readFile(path(QStringLiteral("exported.txt"))), clipboard);
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments"); // {report} and {dev} are filled in
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("hangUpAfter");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<bool>("asksInstrument");
        // The common download; rows that must not reach an instrument give arguments of their own.
        const QStringList download{"download", "--port", "{dev}", "--report", "{report}"};
        // Exit 0: two files, six entries, the report as kTwoFilesReport, and the instrument asked.
        QTest::newRow("done") << download << kTwoFiles << false << 0 << 0 << "\nDownloaded 2 files, 6 entries: Complete\n"
                              << kTwoFilesReport << true;
        // An announcement of 0 entries: exit 0 and a report without any file.
        QTest::newRow("no data stored") << download << QByteArray("Printing datalog with 0 entries\r\n") << false << 0 << 0
                                        << "\nNo data stored in the LoftReader.\n" << kEmptyReport << true;
        // Exit 2 for a device that cannot be opened; nothing is sent and no report is written.
        QTest::newRow("no such port") << QStringList{"download", "--port", "/dev/no-such-port", "--report", "{report}"}
                                      << kTwoFiles << false << 0 << 2 << "lmrk-cli: cannot open /dev/no-such-port;" << kNoFile << false;
        // COM200 names /dev/ttyS199, the number less one, as the message shows; that device does
        // not exist, so exit 2.
        QTest::newRow("no such port in the settings") << QStringList{"download", "--port", "200", "--report", "{report}"}
                                                      << kTwoFiles << false << 0 << 2 << "COM200 (/dev/ttyS199) does not exist"
                                                      << kNoFile << false;
        // Exit 3 for an instrument that never answers; nothing is written.
        QTest::newRow("silent instrument") << download << kTwoFiles << true << 0 << 3 << "the LoftReader did not answer"
                                           << kNoFile << true;
        // A reply that is no announcement: exit 3, and the closing line quotes what came instead.
        QTest::newRow("no listing") << download << QByteArray("Busy\r\n") << false << 0 << 3
                                    << "lmrk-cli: no listing came on " + QStringLiteral("{dev}")
                                           + ": the answer to \"=\" was \"Busy\", not the announcement of a listing"
                                    << kNoFile << true;
        // A count too large to take: exit 3, the listing is not all read, yet the report holds
        // what arrived, here all of it.
        QTest::newRow("count that does not fit")
            << download << QByteArray(kTwoFiles).replace("with 8 entries", "with 200000 entries") << false << 0 << 3
            << "lmrk-cli: not all of the listing could be read (Number 200000 does not fit" << kTwoFilesReport << true;
        // The report shows the 0 that the reading keeps; the closing line says which entry.
        QTest::newRow("reading beyond single precision")
            << download << QByteArray(kTwoFiles).replace("12:31 99.25", "12:31 1E39") << false << 0 << 3
            << "lmrk-cli: not all of the listing could be read (entry 2 of file 1 (nr 3): Number 1e+39 does not fit single "
               "precision); what arrived is kept"
            << QByteArray(kTwoFilesReport).replace("12:31          \t99.25", "12:31          \t0") << true;
        // A hang-up after the fifth line: exit 3, and the report holds what came before it, closed
        // as a whole report.
        QTest::newRow("hang-up in mid-listing")
            << download << kTwoFiles << false << 5 << 3 << "Data transfer error: The COM port was lost"
            << QByteArray("Loftmere Logged data\r\nLoftmere Datalog file nr:3\r\nLogged On: 05.03.2006               \r\n"
                          "7\t12:30          \t98.5\r\n8\t12:31          \t99.25\r\nLog Ends\r\nEnd Of Data\r\n")
            << true;
        // Exit 4 for an output that cannot be written; no report is written either and the
        // instrument is never asked, so outputs are checked before the port is used.
        QTest::newRow("unwritable output")
            << QStringList{"download", "--port", "{dev}", "--report", "{report}", "--save", "{dir}/no-such-folder/saved.txt"}
            << kTwoFiles << false << 0 << 4 << "no-such-folder/saved.txt" << kNoFile << false;
        // --save onto the test's folder itself: exit 4.
        QTest::newRow("output is a folder") << QStringList{"download", "--port", "{dev}", "--save", "{dir}"} << kTwoFiles << false
                                            << 0 << 4 << "Cannot write" << kNoFile << false;
        // Exit 1 for each usage error, refused before any port is opened.
        QTest::newRow("unknown option") << QStringList{"download", "--frob"} << kTwoFiles << false << 0 << 1
                                        << "lmrk-cli: download: no option --frob (see 'lmrk-cli help download')" << kNoFile << false;
        QTest::newRow("option without its value") << QStringList{"download", "--report"} << kTwoFiles << false << 0 << 1
                                                  << "Missing value after '--report'" << kNoFile << false;
        // 256 is beyond the COM numbers the program takes.
        QTest::newRow("port beyond 255") << QStringList{"download", "--port", "256"} << kTwoFiles << false << 0 << 1
                                         << "lmrk-cli: download: --port: \"256\" is not a COM port number" << kNoFile << false;
        QTest::newRow("stray word") << QStringList{"download", "now"} << kTwoFiles << false << 0 << 1 << "unexpected 'now'"
                                    << kNoFile << false;
        // No command at all is a usage error too.
        QTest::newRow("no command") << QStringList{} << kTwoFiles << false << 0 << 1 << "which command?" << kNoFile << false;
        QTest::newRow("unknown command") << QStringList{"upload"} << kTwoFiles << false << 0 << 1 << "no command 'upload'"
                                         << kNoFile << false;
    }
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, listing);
        QFETCH(bool, silent);
        QFETCH(int, hangUpAfter);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrHas);
        QFETCH(QByteArray, report);
        QFETCH(bool, asksInstrument);
        // The simulator is made for every row, even those that never reach it, so {dev} always has
        // a path to fill in.
        SimulatedInstrument sim(faulty(listing, silent, hangUpAfter));
        // Placeholders are filled only after the simulator exists, since {dev} is its device path.
        arguments.replaceInStrings(QStringLiteral("{dev}"), sim.devicePath());
        arguments.replaceInStrings(QStringLiteral("{report}"), path(QStringLiteral("report.txt")));
        arguments.replaceInStrings(QStringLiteral("{dir}"), m_dir.path());

        Cli cli(m_settings);
        QCOMPARE(cli.run(arguments), exitCode);
        // The expected text may name the device as well.
        stderrHas.replace(QStringLiteral("{dev}"), sim.devicePath());
        QVERIFY2(cli.err.contains(stderrHas.toLocal8Bit()), cli.err.constData());
        // kNoFile where no report may exist.
        QCOMPARE(readFile(path(QStringLiteral("report.txt"))), report);
        // Whether any command reached the simulator must match the row.
        QCOMPARE(!sim.commands().isEmpty(), asksInstrument);
        // A plain download writes nothing to standard output.
        QVERIFY(cli.out.isEmpty());
        // Every failure ends with one closing line that starts with the program's name.
        if (exitCode != 0)
            QVERIFY2(lastLine(cli.err).startsWith("lmrk-cli: "), cli.err.constData());
    }

    // An instrument that stops in mid-listing is given up after its silence: exit 3,
    // and what came before is written; its automatic export is named partial.
    void instrumentStopsAnswering()
    {
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.silentFromLine = 9;
        SimulatedInstrument sim(scenario);
        const QString folder = path(QStringLiteral("partial-exports"));
        // The folder is emptied first, as init() removes files of the test folder but not folders.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // Automatic CSV export with the default name pattern, whose {partial} field marks a
        // download cut short.
        m_settings.exportTo(folder, {"csv"}, lmrk::session::kDefaultExportName);
        Cli cli(m_settings);
        // Exit 3: the run gives up after the instrument's silence, and still writes and exports
        // what came.
        QCOMPARE(cli.run({"download", "--port", sim.devicePath(), "--save", path("saved.txt")}), 3);
        const QStringList exported = QDir(folder).entryList(QDir::Files);
        QVERIFY2(exported.size() == 1 && exported.constFirst().startsWith("LR-04711_") && exported.constFirst().endsWith("_partial.csv"),
                 qPrintable(exported.join(QLatin1Char(' '))));
        QVERIFY2(cli.err.contains("Data transfer error: The LoftReader stopped answering\n"), cli.err.constData());
        QVERIFY(cli.err.contains("lmrk-cli: the download was cut short (The LoftReader stopped answering)"));
        // The saved file holds file 3 with its three entries, then file 4's head closed with no
        // entries, as the silence began there.
        QCOMPARE(cli.savedInTheRun(readFile(path(QStringLiteral("saved.txt")))),
                 "Loftmere Handheld Saved Datalog file \r\n" + kSavedInTheRun + "\r\n"
                 "Loftmere Datalog file nr:3\r\nLogged On: 05.03.2006               \r\n"
                 "7\t12:30          \t98.5\r\n8\t12:31          \t99.25\r\n9\t12:32          \t-1.5\r\nLog Ends\r\n"
                 "Loftmere Datalog file nr:4\r\nLogged On: 06.03.2006               \r\nLog Ends\r\n");
    }

    void stopSignalInMidListing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("name");
        // Exit 128 + signal for each: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
        QTest::newRow("Ctrl-C") << int(SIGINT) << QByteArray("SIGINT");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("SIGTERM");
        QTest::newRow("SIGHUP, the terminal closed") << int(SIGHUP) << QByteArray("SIGHUP");
    }
    void stopSignalInMidListing()
    {
        QFETCH(int, signal);
        QFETCH(QByteArray, name);
        // Paced, three files of 100 entries, so the signal lands while the listing still comes.
        SimulatedInstrument sim(paced(listing::datalog(3, 100)));
        Cli cli(m_settings);
        // -v puts the listing's lines on standard error, where the marker is sought.
        cli.start({"download", "-v", "--port", sim.devicePath(), "--report", path("report.txt")});
        // The second file has begun, so the report must hold files 1 and 2 and nothing of 3.
        QVERIFY(cli.waitForError("Log File nr:0002"));
        ::kill(pid_t(cli.process.processId()), signal);
        // The signal's number added to 128, the code a shell shows for a program a signal ended.
        QCOMPARE(cli.finish(), 128 + signal);
        QVERIFY2(cli.err.contains("Data transfer error: Stopped by " + name + "\n"), cli.err.constData());
        QVERIFY(cli.err.contains("lmrk-cli: interrupted; what arrived is kept\n"));
        const QByteArray report = readFile(path(QStringLiteral("report.txt")));
        QVERIFY2(report.startsWith("Loftmere Logged data\r\nLoftmere Datalog file nr:1\r\n"), report.constData());
        QVERIFY(report.contains("Log Ends\r\nLoftmere Datalog file nr:2\r\n"));
        QVERIFY(!report.contains("file nr:3"));
        // What arrived is closed as a whole report: its last file ended and the data's closing
        // line written.
        QVERIFY(report.endsWith("Log Ends\r\nEnd Of Data\r\n"));
        // The stopped download is archived all the same, with the stop as its outcome.
        const QList<lmrk::archive::DownloadSummary> archived = archivedDownloads();
        QCOMPARE(archived.size(), 1);
        QCOMPARE(archived.constFirst().record.ended,
                 (lmrk::exchanges::OutcomeReason{lmrk::exchanges::Outcome::Interrupted, "Stopped by " + name}));
    }

    // Ctrl-C on a paced download, and at once a second one on the same instrument, which
    // still sends the rest of the first listing: a clear failure, no listing line shown
    // as the serial number, the files of an earlier run left as they were.
    void leftoverListingAfterCtrlC()
    {
        // Five files of 100, so much of the listing is still to come when the first run stops.
        SimulatedInstrument sim(paced(listing::datalog(5, 100)));
        Cli first(m_settings);
        // --no-archive, so the archive stays empty and the check at the end sees only the second
        // run.
        first.start({"download", "-v", "--port", sim.devicePath(), "--no-archive"});
        QVERIFY(first.waitForError("Log File nr:0002"));
        ::kill(pid_t(first.process.processId()), SIGINT);
        // 130 = 128 + SIGINT (2).
        QCOMPARE(first.finish(), 130);

        const QString report = path(QStringLiteral("kept.txt"));
        QFile earlier(report);
        // An earlier run's report: 9 bytes, the length of "yesterday".
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("yesterday") == 9);
        earlier.close();
        Cli second(m_settings);
        // Exit 3: the instrument still sends the first run's listing where the second expects its
        // answers.
        QCOMPARE(second.run({"download", "--port", sim.devicePath(), "--report", report}), 3);
        QVERIFY2(second.err.contains("lmrk-cli: The LoftReader is still sending an earlier listing; wait until it ends or "
                                     "switch it off and on, then try again (discarded: "),
                 second.err.constData());
        QVERIFY(second.err.contains("; the output files were left as they were\n"));
        // No listing line was taken for the serial number.
        QVERIFY(!second.err.contains("Serial number:"));
        // The earlier report is left as it was.
        QCOMPARE(readFile(report), QByteArray("yesterday"));
        // Neither run stored anything: the first had --no-archive, the second got no listing.
        QVERIFY(archivedDownloads().isEmpty());
    }

    // A stop is heard while the download waits for another program's write to the
    // archive: the run ends by it, not by the lock wait, with the files written.
    void stopWhileAnotherProgramHoldsTheArchive_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl-C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void stopWhileAnotherProgramHoldsTheArchive()
    {
        QFETCH(int, signal);
        // The archive is made and closed first, so its file exists for the lock to take.
        const lmrk::archive::ArchiveSettings settings = lmrk::archive::ArchiveSettings::fromUserSettings();
        { const lmrk::archive::Archive created(settings); }
        // The run can then end only by the signal.
        lockWaitOutlastsTheRun();
        {
            // The lock lives for this block: the run and its checks happen while it is held.
            const ArchiveWriteLock otherProgram(settings.sqlitePath());
            SimulatedInstrument sim(unpaced(kTwoFiles));
            Cli cli(m_settings);
            cli.start({"download", "-v", "--port", sim.devicePath(), "--report", path("report.txt")});
            // "Ready" comes once the listing is in, before the store, which then waits for the
            // lock.
            QVERIFY(cli.waitForError("Ready\n"));
            // The exit code shows the signal ended the run, not the lock wait.
            QCOMPARE(cli.stopWith(signal), 128 + signal);
            QVERIFY2(cli.err.contains("Archive: stopped while waiting for " + settings.where().toUtf8() + "; the download waits to be stored"),
                     cli.err.constData());
            QVERIFY(cli.err.contains("lmrk-cli: interrupted; what arrived is kept\n"));
            // The report is written whole despite the stop.
            QCOMPARE(readFile(path(QStringLiteral("report.txt"))), kTwoFilesReport);
        }
        // Checked after the lock is gone: nothing was stored, the download waits to be stored.
        QVERIFY(archivedDownloads().isEmpty());
    }

    // Ctrl-C while the archive's server takes the connection and never answers: the run
    // ends at once (not at the connect time-out), and the download waits, in its journal
    // or already in this PC's own archive.
    void stopWhileTheArchiveServerNeverAnswers()
    {
        // No download left waiting by another test, nor for the next one.
        const auto clearJournals = [] { QDir(lmrk::archive::journalFolder()).removeRecursively(); };
        clearJournals();
        // Clears the journals again when the test ends, whether it passes or fails.
        const auto cleared = qScopeGuard(clearJournals);
        QTcpServer silent;
        // Listening on a free local port; connections are never accepted.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        useSilentServer(silent);
        SimulatedInstrument sim(unpaced(kTwoFiles));
        Cli cli(m_settings);
        cli.start({"download", "-v", "--port", sim.devicePath(), "--report", path("report.txt")});
        // The program is in the middle of connecting to the archive once the server sees its
        // connection.
        QVERIFY(connectedTo(silent, cli.process));
        // Well before the connection's own time-out of 5 s: the bench's figure (cli Ctrl-C
        // while the archive server never answers).
        QCOMPARE(cli.stopWith(SIGINT), 130);
        QVERIFY2(cli.err.contains(QStringLiteral("Archive: stopped while waiting for %1; the download waits to be stored")
                                      .arg(lmrk::archive::ArchiveSettings::fromUserSettings().where())
                                      .toUtf8()),
                 cli.err.constData());
        QCOMPARE(readFile(path(QStringLiteral("report.txt"))), kTwoFilesReport);
        // The local archive the settings name beside the server; a download may wait there,
        // already moved, to be forwarded.
        const lmrk::archive::Archive local(lmrk::archive::ArchiveSettings::fromUserSettings().local());
        const QList<qint64> forwarding = local.unforwarded();
        // Exactly one of the two holds the download: its journal, or the local archive's list of
        // downloads not yet forwarded.
        QCOMPARE(lmrk::archive::pendingJournals().size() + forwarding.size(), 1);
        const QStringList received = forwarding.isEmpty()
            ? lmrk::archive::readJournal(lmrk::archive::pendingJournals().constFirst()).record.rawLines
            : local.download(forwarding.constFirst())->record.rawLines;
        // One raw line per line end of kTwoFiles, plus the serial number's reply.
        QCOMPARE(received.size(), kTwoFiles.count('\n') + 1);
    }

    // Every archive command answers a stop signal at once wherever it waits: archive sync
    // while another program holds the SQLite archive's write lock (not after the lock
    // wait of 30 s), each command while the archive's server takes the connection and
    // never answers (not after the connection's time-out). Nothing is half-stored: the
    // download that waited still waits in its journal, and a later sync stores it.
    void stopWhileAnArchiveCommandWaits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("server"); // else the SQLite archive, locked
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("closing");
        const QStringList sync{"archive", "sync"};
        // How a stopped sync's closing line ends.
        const QString syncStopped = QStringLiteral("the downloads not yet stored wait in their journals; run 'lmrk-cli archive sync' again");
        // {where} is filled with the archive's place once the settings are final.
        const QString leftAsItWas = QStringLiteral("{where} is left as it was");
        QTest::newRow("sync, locked, Ctrl-C") << sync << false << int(SIGINT) << syncStopped;
        QTest::newRow("sync, locked, SIGTERM") << sync << false << int(SIGTERM) << syncStopped;
        QTest::newRow("sync, locked, SIGHUP") << sync << false << int(SIGHUP) << syncStopped;
        QTest::newRow("sync, silent server, Ctrl-C") << sync << true << int(SIGINT) << syncStopped;
        // show, check and grant wait for the archive as list does.
        QTest::newRow("list, silent server, SIGTERM") << QStringList{"archive", "list"} << true << int(SIGTERM) << leftAsItWas;
        QTest::newRow("export, silent server, SIGHUP")
            << QStringList{"archive", "export", "1", "--csv", "{dir}/export.csv"} << true << int(SIGHUP) << leftAsItWas;
        // The completion's hidden command, which reads the download IDs from the archive.
        QTest::newRow("completion, silent server, Ctrl-C")
            << QStringList{"__complete", "downloads"} << true << int(SIGINT) << QStringLiteral("no download IDs were completed");
    }
    void stopWhileAnArchiveCommandWaits()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, server);
        QFETCH(int, signal);
        QFETCH(QString, closing);
        // {dir} is the test's folder, so a written export would be found there.
        arguments.replaceInStrings(QStringLiteral("{dir}"), m_dir.path());
        // The SQLite archive of the default settings, made first so the lock has a file.
        const lmrk::archive::ArchiveSettings sqlite = lmrk::archive::ArchiveSettings::fromUserSettings();
        { const lmrk::archive::Archive created(sqlite); }
        // Held from here on; for server rows it is released before the run, having only made the
        // download below wait.
        ArchiveWriteLock otherProgram(sqlite.sqlitePath());
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        {
            // A download that waits: the archive was locked past its short wait.
            settings.setValue(QStringLiteral("Archive/LockWaitSeconds"), 0.05);
            settings.sync();
            SimulatedInstrument sim(unpaced(kTwoFiles));
            Cli download(m_settings);
            // Exit 0 although the store waited: the download itself went well.
            QCOMPARE(download.run({"download", "--quiet", "--port", sim.devicePath()}), 0);
            QCOMPARE(lmrk::archive::pendingJournals().size(), 1);
        }
        // The command under test now waits an hour for the lock, which only the signal can cut
        // short.
        lockWaitOutlastsTheRun();
        QTcpServer silent;
        if (server) {
            otherProgram.release();
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            useSilentServer(silent);
        }
        // Filled only once the server settings are in, since where() then names the server.
        closing.replace(QStringLiteral("{where}"), lmrk::archive::ArchiveSettings::fromUserSettings().where());

        Cli cli(m_settings);
        // -vv makes the program say on standard error that it waits for the lock.
        cli.start(arguments + QStringList{"-vv"});
        // Server rows wait for the connection, lock rows for the program's own line.
        QVERIFY(server ? connectedTo(silent, cli.process) : cli.waitForError("waiting for the lock"));
        // Only the stop ends a run that waits for the lock; how soon one that waits for the
        // server ends, well before the connection's time-out of 5 s, is the bench's figure.
        QCOMPARE(cli.stopWith(signal), 128 + signal);
        // The whole closing line: the program's name, the signal's name, then what is left.
        QCOMPARE(lastLine(cli.err), QByteArray("lmrk-cli: stopped by ") + signalName(signal) + "; " + closing.toUtf8());
        QVERIFY(cli.out.isEmpty());
        // The export row must not have left a file.
        QVERIFY(!QFile::exists(path(QStringLiteral("export.csv"))));

        // The lock goes and the settings return to the default SQLite archive, so the sync below
        // can store.
        otherProgram.release();
        settings.clear();
        settings.sync();
        // A sync towards a team archive first moves it into this PC's own archive (here the
        // SQLite archive): it waits there, whole, to be forwarded.
        const qsizetype kept = archivedDownloads().size();
        // The download is either still in its journal or already in the SQLite archive.
        QCOMPARE(kept + lmrk::archive::pendingJournals().size(), 1);
        // Only a sync towards the server can have moved it into this PC's archive; every other
        // command leaves it in its journal.
        if (!server || arguments != QStringList{"archive", "sync"})
            QCOMPARE(kept, 0);
        Cli again(m_settings);
        // A sync with nothing in the way stores it, once and whole.
        QCOMPARE(again.run({"archive", "sync"}), 0);
        const QList<lmrk::archive::DownloadSummary> archived = archivedDownloads();
        QCOMPARE(archived.size(), 1);
        QCOMPARE(lmrk::archive::Archive(lmrk::archive::ArchiveSettings::fromUserSettings()).download(archived.constFirst().id)->record.rawLines.size(),
                 kTwoFiles.count('\n') + 1);
    }

    // A stop before anything of the listing came leaves the files that exist as they
    // were, as a silent instrument does: whether it comes before the port opened, while
    // the serial number is awaited or while the announcement is.
    void stopBeforeTheListingLeavesFilesAsTheyWere_data()
    {
        QTest::addColumn<QByteArray>("waiting"); // on standard error
        QTest::addColumn<int>("signal");
        // Each row's marker is where the program waits; the silent instrument keeps it there until
        // the signal.
        QTest::newRow("before the port opened, Ctrl-C") << QByteArray("Reading LMRK Datalog\n") << int(SIGINT);
        QTest::newRow("awaiting the serial number, SIGTERM") << QByteArray("lmrk.link: sent \"%SER") << int(SIGTERM);
        QTest::newRow("awaiting the announcement, Ctrl-C") << QByteArray("lmrk.link: sent \"=") << int(SIGINT);
        QTest::newRow("awaiting the announcement, SIGHUP") << QByteArray("lmrk.link: sent \"=") << int(SIGHUP);
    }
    void stopBeforeTheListingLeavesFilesAsTheyWere()
    {
        QFETCH(QByteArray, waiting);
        QFETCH(int, signal);
        // An earlier run's bytes for each output, keyed by its option.
        const QMap<QString, QByteArray> earlier{{"--save", "saved yesterday\r\n"}, {"--csv", "serial,file_nr\r\nLR-1,1\r\n"},
                                                {"--report", "reported yesterday"}};
        QStringList arguments{"download", "-vv", "--port"};
        SimScenario scenario = unpaced(kTwoFiles);
        // Silent, so the run never gets past the wait the row names.
        scenario.silent = true;
        SimulatedInstrument sim(scenario);
        arguments << sim.devicePath();
        for (auto file = earlier.begin(); file != earlier.end(); ++file) {
            // The option without its leading "--" names the file: save, csv and report.
            QFile existing(path(file.key().mid(2)));
            QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(file.value()) == file.value().size());
            // Each option is followed by the path of its earlier file.
            arguments << file.key() << existing.fileName();
        }
        Cli cli(m_settings);
        cli.start(arguments);
        QVERIFY(cli.waitForError(waiting));
        ::kill(pid_t(cli.process.processId()), signal);
        QCOMPARE(cli.finish(), 128 + signal);
        // Every file still holds its earlier bytes.
        for (auto file = earlier.begin(); file != earlier.end(); ++file)
            QCOMPARE(readFile(path(file.key().mid(2))), file.value());
        QVERIFY2(!cli.err.contains("Written:"), cli.err.constData());
        QVERIFY(cli.err.contains("\nNothing downloaded.\n"));
        QCOMPARE(lastLine(cli.err), QByteArray("lmrk-cli: interrupted before the listing came; the output files were left as they were"));
        // No journal is left, as nothing of the listing arrived.
        QVERIFY(lmrk::archive::pendingJournals().isEmpty());
    }

    // A closed standard output (`| head -1` once it has its line) ends a command quietly
    // with 128 + SIGPIPE, as a shell reports any program a closed pipe ended, after the
    // rest was done: the other files written, the download archived. Another failure to
    // write it is still said.
    void closedStandardOutput_data()
    {
        QTest::addColumn<QStringList>("arguments"); // {dev}: the instrument, {dir}: the test's folder
        QTest::addColumn<QString>("standardOutput"); // a file, or empty for a pipe whose reader has gone
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("closing"); // the last line on standard error; empty for none at all
        QTest::addColumn<int>("archived");
        // Download 1 exported: its CSV to standard output, its report to a file.
        const QStringList exportIt{"archive", "export", "1", "--csv", "-", "--report", "{dir}/report.txt"};
        // 141 = 128 + SIGPIPE (13), with nothing at all on standard error.
        QTest::newRow("archive export") << exportIt << QString() << 141 << QByteArray() << 1;
        QTest::newRow("archive list") << QStringList{"archive", "list"} << QString() << 141 << QByteArray() << 1;
        QTest::newRow("archive show --json") << QStringList{"archive", "show", "1", "--json"} << QString() << 141 << QByteArray() << 1;
        QTest::newRow("help") << QStringList{"help"} << QString() << 141 << QByteArray() << 1;
        // The download rows archive their own download beside the one stored first: 2.
        QTest::newRow("download --csv -")
            << QStringList{"--quiet", "download", "--port", "{dev}", "--csv", "-", "--report", "{dir}/report.txt"} << QString()
            << 141 << QByteArray() << 2;
        QTest::newRow("download --json") << QStringList{"--quiet", "download", "--port", "{dev}", "--json", "--report", "{dir}/report.txt"}
                                         << QString() << 141 << QByteArray() << 2;
        // /dev/full fails every write with ENOSPC: exit 4, and the reason is said.
        QTest::newRow("archive export to a full disk")
            << exportIt << "/dev/full" << 4 << QByteArray("lmrk-cli: Cannot write standard output: No space left on device") << 1;
        QTest::newRow("archive list to a full disk") << QStringList{"archive", "list"} << "/dev/full" << 4
                                                     << QByteArray("lmrk-cli: Cannot write standard output: No space left on device") << 1;
        QTest::newRow("archive show --json to a full disk")
            << QStringList{"archive", "show", "1", "--json"} << "/dev/full" << 4
            << QByteArray("lmrk-cli: Cannot write standard output: No space left on device") << 1;
    }
    void closedStandardOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, standardOutput);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, closing);
        QFETCH(int, archived);
        // One download stored first, so the archive rows have download 1 to show and export.
        SimulatedInstrument first(unpaced(kTwoFiles));
        Cli download(m_settings);
        QCOMPARE(download.run({"download", "--quiet", "--port", first.devicePath()}), 0);
        // A second simulator for the download rows, whose listing starts anew.
        SimulatedInstrument sim(unpaced(kTwoFiles));
        arguments.replaceInStrings(QStringLiteral("{dev}"), sim.devicePath());
        arguments.replaceInStrings(QStringLiteral("{dir}"), m_dir.path());

        Cli cli(m_settings);
        // An empty standardOutput means a pipe with no reader; otherwise standard output goes to
        // that file.
        if (standardOutput.isEmpty())
            cli.closeStandardOutput();
        else
            cli.process.setStandardOutputFile(standardOutput);
        QCOMPARE(cli.run(arguments), exitCode);
        // For the pipe rows `closing` is empty, and lastLine of an empty standard error is empty
        // too.
        QCOMPARE(lastLine(cli.err), closing);
        if (closing.isEmpty())
            QVERIFY2(cli.err.isEmpty(), cli.err.constData());
        // A report written to a file must be whole although standard output failed.
        if (arguments.contains(QStringLiteral("--report")))
            QCOMPARE(readFile(path(QStringLiteral("report.txt"))), kTwoFilesReport);
        QCOMPARE(archivedDownloads().size(), archived);
    }

    // A missing port is worded for the terminal: its options, never the window's menus.
    void missingPortIsWordedForTheTerminal_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("advice");
        // COM200 is no device here; the message goes on with what was found.
        QTest::newRow("COM number") << "200" << "COM200 (/dev/ttyS199) does not exist; found: ";
        QTest::newRow("device") << "/dev/lmrk-no-such-port" << "/dev/lmrk-no-such-port does not exist; found: ";
    }
    void missingPortIsWordedForTheTerminal()
    {
        QFETCH(QString, port);
        QFETCH(QString, advice);
        Cli cli(m_settings);
        // Exit 2: the port cannot be opened.
        QCOMPARE(cli.run({"download", "--port", port}), 2);
        QVERIFY2(cli.err.contains(advice.toLatin1()), cli.err.constData());
        QVERIFY(cli.err.contains("; give --port the device the LoftReader is on ('lmrk-cli ports' lists them)"));
        // The window's menus and its COM1 mapping appear nowhere in the advice.
        QVERIFY(!cli.err.contains("File, "));
        QVERIFY(!cli.err.contains("COM1 ("));
    }

    // "-" writes the same bytes to standard output that a file would get, and nothing else
    // goes there.
    void dashIsStandardOutput_data()
    {
        QTest::addColumn<QString>("option");
        // One row per output option, named after it.
        for (const char *option : {"--report", "--save", "--csv", "--csv-semicolon"})
            QTest::newRow(option) << QString::fromLatin1(option);
    }
    void dashIsStandardOutput()
    {
        QFETCH(QString, option);
        SimulatedInstrument toFile(unpaced(kTwoFiles));
        Cli file(m_settings);
        // --no-archive in both runs, so only the output's target differs.
        QCOMPARE(file.run({"download", "--no-archive", "--port", toFile.devicePath(), option, path("out")}), 0);
        // A saved datalog file carries the time of its own run.
        const QByteArray expected = file.savedInTheRun(readFile(path(QStringLiteral("out"))));
        // More than 100 bytes, so two empty outputs cannot match.
        QVERIFY(expected.size() > 100);
        // Only the saved datalog file carries a save time.
        QCOMPARE(expected.contains(kSavedInTheRun), option == QLatin1String("--save"));
        SimulatedInstrument toStdout(unpaced(kTwoFiles));
        Cli dash(m_settings);
        QCOMPARE(dash.run({"download", "--no-archive", "--port", toStdout.devicePath(), option, "-"}), 0);
        // The second run's save time is normalised against its own run, so two runs a second apart
        // still compare equal.
        QCOMPARE(dash.savedInTheRun(dash.out), expected);
        QVERIFY2(dash.err.contains("Written: standard output\n"), dash.err.constData());
        // "-" is not taken as a file name in the test process's working folder.
        QVERIFY(!QFile::exists(QStringLiteral("-")));
    }

    void onlyOneOutputOnStandardOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Two outputs to "-": a usage error.
        QTest::newRow("two files") << QStringList{"download", "--report", "-", "--csv", "-"};
        QTest::newRow("a file and --json") << QStringList{"download", "--csv", "-", "--json"};
        QTest::newRow("archive export") << QStringList{"archive", "export", "1", "--save", "-", "--report", "-"};
    }
    void onlyOneOutputOnStandardOutput()
    {
        QFETCH(QStringList, arguments);
        Cli cli(m_settings);
        // Exit 1: refused before anything is written to standard output.
        QCOMPARE(cli.run(arguments), 1);
        QCOMPARE(cli.out, QByteArray());
        QVERIFY2(cli.err.contains("only one output can go to standard output"), cli.err.constData());
    }

    // The log a bug report asks for: what went over the line and how the download ended.
    void diagnosticsOnRequest()
    {
        SimulatedInstrument sim(unpaced(kTwoFiles));
        Cli cli(m_settings);
        QProcessEnvironment env = cli.process.processEnvironment();
        // Qt's logging rules switch on debug output for every category under lmrk, which goes to
        // standard error.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lmrk.*.debug=true"));
        cli.process.setProcessEnvironment(env);
        QCOMPARE(cli.run({"download", "--port", sim.devicePath()}), 0);
        // The sent command as Qt logs a QByteArray, its CR and LF written out as escapes.
        QVERIFY2(cli.err.contains("lmrk.link: sent \"%SER\\r\\n\""), cli.err.constData());
        QVERIFY(cli.err.contains("lmrk.link: received \"LR-04711\\r\\n\""));
        QVERIFY(cli.err.contains("lmrk.exchanges: download ended: \"Complete\""));
        // The store's own log line names the archive ID.
        QVERIFY(cli.err.contains("lmrk.archive: stored download 1"));
    }

    void downloadsAreArchived_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("hangUpAfter");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outcome"); // empty: nothing kept
        // Whole: exit 0, stored as complete.
        QTest::newRow("whole") << QStringList{} << false << 0 << 0 << "Complete";
        QTest::newRow("cut short") << QStringList{} << false << 5 << 3 << "Cut short: The COM port was lost";
        // An instrument that never answers leaves nothing to keep.
        QTest::newRow("no listing came") << QStringList{} << true << 0 << 3 << "";
        // --no-archive keeps even a whole download out.
        QTest::newRow("--no-archive") << QStringList{"--no-archive"} << false << 0 << 0 << "";
    }
    void downloadsAreArchived()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, silent);
        QFETCH(int, hangUpAfter);
        QFETCH(int, exitCode);
        QFETCH(QString, outcome);
        SimulatedInstrument sim(faulty(kTwoFiles, silent, hangUpAfter));
        Cli cli(m_settings);
        QCOMPARE(cli.run(QStringList{"download", "--port", sim.devicePath()} + options), exitCode);
        const QList<lmrk::archive::DownloadSummary> archived = archivedDownloads();
        // Nothing stored where the row expects no outcome, one download otherwise.
        QCOMPARE(archived.size(), outcome.isEmpty() ? 0 : 1);
        if (outcome.isEmpty())
            return;
        // The kept outcome's text begins with the row's outcome; a cut-short one goes on with
        // details.
        const QString kept = lmrk::exchanges::outcomeText(archived.constFirst().record.ended);
        QVERIFY2(kept.startsWith(outcome), qPrintable(kept));
        QVERIFY(cli.err.contains(QStringLiteral("Archived as download %1\n").arg(archived.constFirst().id).toLatin1()));
        // The port is kept as the device path given.
        QCOMPARE(archived.constFirst().record.port, sim.devicePath());
    }

    // The name pattern's fields; neither the instrument nor the pattern chooses a folder.
    void exportNames_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("partial");
        // The default pattern gives serial, date and time to the second, and _partial for a
        // download cut short.
        QTest::newRow("the default") << lmrk::session::kDefaultExportName << "LR-04711" << "LR-04711_2026-12-13_084502" << false;
        QTest::newRow("the default, cut short") << lmrk::session::kDefaultExportName << "LR-04711" << "LR-04711_2026-12-13_084502_partial" << true;
        QTest::newRow("partial, a whole download") << "{serial}{partial}" << "LR-04711" << "LR-04711" << false;
        // {id} 17, {port} the device's last name (ttyUSB0), {host} pc1 and {serial}, as the fields
        // below give them.
        QTest::newRow("every field") << "{id}.{port}.{host}.{serial}" << "LR-04711" << "17.ttyUSB0.pc1.LR-04711" << false;
        // The steps up go and the slashes become underscores, so the name stays within the export
        // folder.
        QTest::newRow("a serial that climbs folders") << "{serial}_{date}" << "../../etc/x" << "etc_x_2026-12-13" << false;
        // The pattern's own folder is flattened the same way.
        QTest::newRow("a pattern with a folder") << "/tmp/{serial}" << "LR-04711" << "tmp_LR-04711" << false;
        // An empty serial gives LMRK.
        QTest::newRow("no serial") << "{serial}" << "" << "LMRK" << false;
    }
    void exportNames()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, serial);
        QFETCH(QString, name);
        QFETCH(bool, partial);
        // Serial, time, ID 17, port, host and whether the download was cut short.
        const lmrk::session::ExportNameFields fields{serial, QDateTime(QDate(2026, 12, 13), QTime(8, 45, 2)), 17,
                                                     QStringLiteral("/dev/ttyUSB0"), QStringLiteral("pc1"), partial};
        QCOMPARE(lmrk::session::exportName(pattern, fields), name);
    }

    // Every download is written to the export folder as each kind asks, byte for byte what
    // the options write; a name that is taken gets the next number, and --no-export skips it.
    void automaticExport()
    {
        const QString folder = path(QStringLiteral("exports"));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // All four kinds, named by the serial alone, so the names below are fixed.
        m_settings.exportTo(folder, {"report", "saved", "csv", "csv-semicolon"}, QStringLiteral("{serial}"));
        SimulatedInstrument sim(unpaced(kTwoFiles));
        Cli first(m_settings);
        QCOMPARE(first.run({"download", "--port", sim.devicePath(), "--csv", path("given.csv"), "--csv-semicolon",
                            path("given-semicolon.csv"), "--report", path("given.txt")}),
                 0);
        // Sorted by name: the CSV, the saved file (.txt), the report (_report.txt) and the
        // semicolon CSV.
        const QStringList kinds{"LR-04711.csv", "LR-04711.txt", "LR-04711_report.txt", "LR-04711_semicolon.csv"};
        // Hidden files are listed too, so a part file left behind would show here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), kinds);
        QCOMPARE(readFile(folder + "/LR-04711.csv"), readFile(path("given.csv")));
        QCOMPARE(readFile(folder + "/LR-04711_semicolon.csv"), readFile(path("given-semicolon.csv")));
        QCOMPARE(readFile(folder + "/LR-04711_report.txt"), readFile(path("given.txt")));
        // The run names each export it wrote.
        QVERIFY2(first.err.contains(("Exported: " + folder + "/LR-04711.csv\n").toUtf8()), first.err.constData());

        Cli second(m_settings);
        // The same instrument again: each name is taken and gets "-2", 4 more files, 8 in all.
        QCOMPARE(second.run({"download", "--port", sim.devicePath()}), 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).size(), 8);
        QCOMPARE(readFile(folder + "/LR-04711-2.csv"), readFile(path("given.csv")));
        // The first run's file is left as it was.
        QCOMPARE(readFile(folder + "/LR-04711.csv"), readFile(path("given.csv")));

        Cli skipped(m_settings);
        // --no-export: no new file, and the run says nothing about exports.
        QCOMPARE(skipped.run({"download", "--port", sim.devicePath(), "--no-export"}), 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).size(), 8);
        QVERIFY(!skipped.err.contains("Export"));
    }

    // A folder that is away (a share not mounted) costs the download nothing: the export
    // waits on this PC and is written once the folder is there, exactly once.
    void automaticExportWaitsForItsFolder()
    {
        const QString folder = path(QStringLiteral("share"));
        // The folder does not exist during the download.
        QDir(folder).removeRecursively();
        m_settings.exportTo(folder, {"csv"}, QStringLiteral("{serial}"));
        SimulatedInstrument sim(unpaced(kTwoFiles));
        Cli download(m_settings);
        QCOMPARE(download.run({"download", "--port", sim.devicePath(), "--csv", path("given.csv")}), 0);
        // The download says the export waits, and why.
        QVERIFY2(download.err.contains(("Export: Cannot write in " + folder + ": the folder does not exist; 1 files wait").toUtf8()),
                 download.err.constData());

        QVERIFY(QDir().mkpath(folder));
        // Two syncs: the first writes the file and says so, the second finds nothing waiting and
        // leaves the one file alone.
        for (int run = 1; run <= 2; ++run) {
            Cli sync(m_settings);
            QCOMPARE(sync.run({"archive", "sync"}), 0);
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"LR-04711.csv"});
            QCOMPARE(sync.err.contains(("Exported what waited: " + folder + "/LR-04711.csv\n").toUtf8()), run == 1);
        }
        QCOMPARE(readFile(folder + "/LR-04711.csv"), readFile(path("given.csv")));
    }

    // An export that can be neither written nor kept to wait is a failure the user sees
    // (a line, the JSON, exit 4, the system's reason); one that waits for a reason that
    // does not pass by itself exits 4 too. What waits is written once, by the next sync,
    // once the folder takes it.
    void exportsThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("closing");
        // A 2 KiB limit on every file: the exports can neither be written nor kept to wait, exit
        // 4.
        QTest::newRow("a full disk") << "every file stops at 2 KiB" << 0 << 4 << 4 << "File too large"
                                     << "automatic exports were neither written nor kept to wait";
        // No export folder, and a file where the waiting exports would be kept: lost too, exit 4.
        QTest::newRow("the export folder away, a file where the data folder keeps them")
            << "no export folder, a file in the way of the waiting folder" << 0 << 4 << 4 << "the folder does not exist"
            << "automatic exports were neither written nor kept to wait";
        // A file at the export folder's path will not go by itself: the exports wait, yet the run
        // exits 4.
        QTest::newRow("a file where the export folder should be")
            << "a file in the way of the export folder" << 4 << 0 << 4 << "it is a file, not a folder"
            << "automatic exports wait for a reason that does not pass by itself";
        // A folder that is simply away: the exports wait, exit 0, no closing line.
        QTest::newRow("the export folder away") << "no export folder" << 4 << 0 << 0 << "the folder does not exist" << QString();
    }
    void exportsThatCannotBeWritten()
    {
        QFETCH(QString, obstacle);
        QFETCH(int, waiting);
        QFETCH(int, failed);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        QFETCH(QString, closing);
        const QString folder = path(QStringLiteral("exports"));
        // Both paths are cleared as file and as folder, as an earlier row may have left either.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        const QString waitingFolder = lmrk::session::waitingExportsFolder();
        QFile::remove(waitingFolder);
        QDir(waitingFolder).removeRecursively();
        m_settings.exportTo(folder, {"report", "saved", "csv", "csv-semicolon"}, QStringLiteral("{serial}"));
        const QStringList kinds{"LR-04711.csv", "LR-04711.txt", "LR-04711_report.txt", "LR-04711_semicolon.csv"};
        // A file where the export folder should be, no export folder at all, or the folder made.
        if (obstacle.contains(QStringLiteral("a file in the way of the export folder")))
            QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
        else if (!obstacle.startsWith(QStringLiteral("no export folder")))
            QVERIFY(QDir().mkpath(folder));
        if (obstacle.contains(QStringLiteral("a file in the way of the waiting folder"))) {
            // The waiting folder's parent is made, so a plain file can take the waiting folder's
            // own path.
            QVERIFY(QDir().mkpath(QFileInfo(waitingFolder).path()));
            QVERIFY(QFile(waitingFolder).open(QIODevice::WriteOnly));
        }

        // Each export larger than the disk's room below.
        const QByteArray listing = listing::datalog(3, 100);
        SimulatedInstrument sim(unpaced(listing));
        Cli download(m_settings);
        // Only the full-disk row limits the child's files.
        if (obstacle.contains(QStringLiteral("2 KiB"))) {
            // As on a disk that fills: also the archive stays out, for its file is larger.
            download.process.setChildProcessModifier([] {
                ::signal(SIGXFSZ, SIG_IGN);
                // 2048 bytes as both soft and hard limit; with SIGXFSZ ignored, a write beyond it
                // fails with EFBIG instead of ending the child, and --no-archive keeps the larger
                // archive file out.
                const rlimit limit{2048, 2048};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
            // The exit code, with standard error shown on a mismatch.
            QVERIFY2(download.run({"download", "--json", "--no-archive", "--port", sim.devicePath()}) == exitCode, download.err.constData());
        } else {
            QVERIFY2(download.run({"download", "--json", "--port", sim.devicePath()}) == exitCode, download.err.constData());
        }
        // The summary's export object: written, waiting and failed, each a list of paths.
        const QJsonObject exported = QJsonDocument::fromJson(download.out).object().value("export").toObject();
        QCOMPARE(exported.value("written").toArray().size(), 0);
        QCOMPARE(exported.value("waiting").toArray().size(), waiting);
        QCOMPARE(exported.value("failed").toArray().size(), failed);
        // Every export that was not written must name one of the four kinds, in the export folder
        // itself.
        QStringList notWritten = exported.value("waiting").toVariant().toStringList() + exported.value("failed").toVariant().toStringList();
        for (const QString &file : std::as_const(notWritten))
            QVERIFY2(kinds.contains(QFileInfo(file).fileName()) && QFileInfo(file).path() == folder, qPrintable(file));
        // The system's reason must be named.
        QVERIFY2(download.err.contains(reason.toUtf8()), download.err.constData());
        // Never Qt's placeholder text for an unknown error.
        QVERIFY2(!download.err.contains("Unknown error"), download.err.constData());
        // A run that exits 0 has no closing line.
        if (closing.isEmpty())
            QVERIFY2(!download.err.contains("lmrk-cli: "), download.err.constData());
        else
            QVERIFY2(lastLine(download.err).startsWith("lmrk-cli: 4 " + closing.toUtf8()), download.err.constData());
        // Quiet says no more than the failure.
        if (exitCode != 0) {
            // A second run with --quiet under the same limits gives the same failure.
            SimulatedInstrument again(unpaced(listing));
            Cli quiet(m_settings);
            // The first run's modifier: the file size limit for the full-disk row, none for the
            // others.
            quiet.process.setChildProcessModifier(download.process.childProcessModifier());
            QCOMPARE(quiet.run({"download", "--quiet", "--no-archive", "--port", again.devicePath()}), exitCode);
            // --quiet still gives the closing line with its reason.
            QVERIFY2(lastLine(quiet.err).startsWith("lmrk-cli: ") && lastLine(quiet.err).contains(closing.toUtf8()), quiet.err.constData());
        }
        // Every file that waits now: this run's, and the quiet run's after them.
        const int waitingNow = exitCode != 0 ? 2 * waiting : waiting;

        // The obstacles go: what waited is written, once; what was lost stays lost.
        QFile::remove(folder);
        // The export folder is back, and the file in the waiting folder's way is gone.
        QVERIFY(QDir().mkpath(folder));
        QFile::remove(waitingFolder);
        // Two syncs: the first writes what waited and the second adds nothing, so the count stays
        // at waitingNow, 8 where both runs left four waiting.
        for (int run = 1; run <= 2; ++run) {
            Cli sync(m_settings);
            QCOMPARE(sync.run({"archive", "sync"}), 0);
            const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            QCOMPARE(names.size(), waitingNow);
            for (const QString &kind : kinds)
                QCOMPARE(names.contains(kind), waiting > 0);
        }
    }

    // A name longer than the file system takes is cut to fit, its suffix and number kept:
    // the files are written, not left waiting for ever.
    void exportNameTooLong()
    {
        const QString folder = path(QStringLiteral("long"));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // 300 'n' before the serial, longer than a file name may be.
        m_settings.exportTo(folder, {"report", "csv"}, QString(300, QLatin1Char('n')) + QStringLiteral("{serial}"));
        SimulatedInstrument sim(unpaced(kTwoFiles));
        // Two runs, so the second's names carry a number as well.
        for (int run = 1; run <= 2; ++run) {
            Cli download(m_settings);
            QCOMPARE(download.run({"download", "--json", "--port", sim.devicePath()}), 0);
            const QJsonObject exported = QJsonDocument::fromJson(download.out).object().value("export").toObject();
            QCOMPARE(exported.value("written").toArray().size(), 2);
            QCOMPARE(exported.value("waiting").toArray().size(), 0);
        }
        // The longest name this file system takes in that folder.
        const long longest = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QCOMPARE(names.size(), 4);
        // Example: with 255, cut("_report.txt") is 244 'n' followed by the 11-character suffix;
        // the serial is cut away with the rest of the pattern.
        const auto cut = [longest](const char *tail) { return QString(int(longest - qsizetype(qstrlen(tail))), QLatin1Char('n')) + QLatin1String(tail); };
        // Each name keeps its number and suffix whole; only the pattern's start is cut.
        QCOMPARE(names, (QStringList{cut("-2_report.txt"), cut("_report.txt"), cut("-2.csv"), cut(".csv")}));
        for (const QString &name : names)
            QVERIFY(QFile::encodeName(name).size() <= longest);
    }

    // Files this program left half-written (a program that stopped mid-export) go at the
    // next export or sync; one another program still writes stays.
    void staleExportPartsGo()
    {
        const QString folder = path(QStringLiteral("parts"));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        m_settings.exportTo(folder, {"csv"}, QStringLiteral("{serial}"));
        // A 4 KiB part, closed when the lambda returns, so no one holds it.
        const auto leave = [&](const QString &name) {
            QFile part(folder + QLatin1Char('/') + name);
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write(QByteArray(4096, 'x'));
        };
        // Two parts with this program's prefix and no writer: they must go.
        leave(QStringLiteral(".lmrk-export-0123456789abcdef0123456789abcdef.part"));
        leave(QStringLiteral(".lmrk-export-fedcba9876543210fedcba9876543210.part"));
        // A part without the prefix, which this program never made: it stays.
        leave(QStringLiteral("someone-else.part"));
        // Being written: its writer holds its lock.
        const QString written = folder + QStringLiteral("/.lmrk-export-11111111111111111111111111111111.part");
        // A descriptor of its own, so flock can be taken on it.
        const int writer = ::open(QFile::encodeName(written).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(writer >= 0);
        // The descriptor, and with it the lock, is held until the test ends.
        const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
        // An exclusive lock taken without waiting: a part whose lock is held counts as still being
        // written.
        QCOMPARE(::flock(writer, LOCK_EX | LOCK_NB), 0);

        Cli sync(m_settings);
        QCOMPARE(sync.run({"archive", "sync"}), 0);
        // Sync removed the two stale parts and left the locked part and the foreign one.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{".lmrk-export-11111111111111111111111111111111.part", "someone-else.part"}));

        // A new stale part, for the download's own export to clear.
        leave(QStringLiteral(".lmrk-export-22222222222222222222222222222222.part"));
        SimulatedInstrument sim(unpaced(kTwoFiles));
        Cli download(m_settings);
        QCOMPARE(download.run({"download", "--port", sim.devicePath()}), 0);
        // The download wrote its CSV and removed the stale part.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{".lmrk-export-11111111111111111111111111111111.part", "LR-04711.csv", "someone-else.part"}));
    }

    // Exports that wait for a folder the settings no longer name are written to the
    // folder they were made for once it is there; until then sync names that folder and
    // exits 4, and --drop-exports drops them.
    void exportsForAFolderNoLongerNamed()
    {
        const QString old = path(QStringLiteral("old-share"));
        const QString now = path(QStringLiteral("new-share"));
        QDir(old).removeRecursively();
        QDir(now).removeRecursively();
        // Waiting exports of earlier tests would change the counts below.
        QDir(lmrk::session::waitingExportsFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(now));
        m_settings.exportTo(old, {"report", "csv"}, QStringLiteral("{serial}"));
        SimulatedInstrument sim(unpaced(kTwoFiles));
        Cli download(m_settings);
        QCOMPARE(download.run({"download", "--port", sim.devicePath()}), 0);
        // The settings now name another folder, while two exports wait for the old one.
        m_settings.exportTo(now, {"report", "csv"}, QStringLiteral("{serial}"));

        Cli sync(m_settings);
        // Exit 4: the old folder is still away.
        QCOMPARE(sync.run({"archive", "sync"}), 4);
        // The summary counts the two waiting exports.
        QCOMPARE(sync.out, QByteArray("0 stored, 0 waiting, 2 exports waiting\n"));
        QVERIFY2(lastLine(sync.err).startsWith(("lmrk-cli: 2 automatic exports wait for " + old + ", which the settings no longer name").toUtf8())
                     && lastLine(sync.err).contains("--drop-exports"),
                 sync.err.constData());

        // Once the old folder exists, the waiting exports go there, not to the folder the settings
        // now name.
        QVERIFY(QDir().mkpath(old));
        Cli written(m_settings);
        QCOMPARE(written.run({"archive", "sync"}), 0);
        QCOMPARE(QDir(old).entryList(QDir::Files), (QStringList{"LR-04711.csv", "LR-04711_report.txt"}));
        QCOMPARE(QDir(now).entryList(QDir::Files), QStringList());

        // Once more, and this time dropped.
        QVERIFY(QDir(old).removeRecursively());
        // One CSV export waits for the old folder again.
        m_settings.exportTo(old, {"csv"}, QStringLiteral("{serial}"));
        Cli second(m_settings);
        QCOMPARE(second.run({"download", "--port", sim.devicePath()}), 0);
        m_settings.exportTo(now, {"csv"}, QStringLiteral("{serial}"));
        Cli drop(m_settings);
        // --drop-exports drops it: exit 0, and the summary no longer counts exports waiting.
        QCOMPARE(drop.run({"archive", "sync", "--drop-exports"}), 0);
        QCOMPARE(drop.out, QByteArray("0 stored, 0 waiting\n"));
        QVERIFY2(drop.err.contains(("Export: dropped, as asked: " + old + "/LR-04711.csv").toUtf8()), drop.err.constData());
        // No waiting export file is left behind.
        QCOMPARE(QDir(lmrk::session::waitingExportsFolder()).entryList({"*.export"}, QDir::Files), QStringList());
        QVERIFY(QDir().mkpath(old));
        Cli after(m_settings);
        // With the old folder back, nothing is written there any more.
        QCOMPARE(after.run({"archive", "sync"}), 0);
        QCOMPARE(QDir(old).entryList(QDir::Files), QStringList());
    }

    // Each file operation on the exports waiting on this PC that fails is named with its
    // path and the system's reason, as a failure; a waiting export is never said to be
    // moved when it was not, and stays where it was.
    void waitingExportsThatCannotBeHandled_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("line"); // {waiting} is the folder of waiting exports
        QTest::newRow("a folder of waiting exports that cannot be written")
            << "unwritable waiting folder" << "Export: cannot take the lock {waiting}/.lock to write the 1 exports that wait in {waiting}: Permission denied";
        QTest::newRow("a folder for unreadable exports that cannot be written")
            << "unwritable unreadable folder"
            << "Export: the waiting export {waiting}/damaged.export cannot be read, and it cannot be moved into {waiting}/unreadable: "
               "Cannot open destination file: Permission denied";
        QTest::newRow("a file where the folder for unreadable exports should be")
            << "a file in the way of the unreadable folder"
            << "Export: the waiting export {waiting}/damaged.export cannot be read, and the folder {waiting}/unreadable to keep it "
               "aside cannot be made: File exists";
    }
    void waitingExportsThatCannotBeHandled()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, line);
        // The waiting folder made from scratch, with one export file that cannot be read.
        const QString waiting = lmrk::session::waitingExportsFolder();
        QDir(waiting).removeRecursively();
        QVERIFY(QDir().mkpath(waiting));
        const QString damaged = waiting + QStringLiteral("/damaged.export");
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Not the form of a waiting export, so it is damaged and to be moved aside.
        QVERIFY(file.write("not an export that waits\n") > 0);
        file.close();
        const QString unreadable = waiting + QStringLiteral("/unreadable");
        // Either a file blocks the unreadable folder's path, or the folder exists to be made
        // unwritable below.
        if (obstacle == QStringLiteral("a file in the way of the unreadable folder"))
            QVERIFY(QFile(unreadable).open(QIODevice::WriteOnly));
        else if (obstacle == QStringLiteral("unwritable unreadable folder"))
            QVERIFY(QDir().mkpath(unreadable));
        // The function runs in this process, its status lines caught by a StatusRecorder.
        lmrk::session::AutoExported done;
        StatusRecorder status;
        {
            // Only rows whose obstacle starts with "unwritable" make a folder unwritable, and only
            // within this block.
            std::optional<UnwritableFolder> locked;
            if (obstacle.startsWith(QStringLiteral("unwritable"))) {
                locked.emplace(obstacle == QStringLiteral("unwritable waiting folder") ? waiting : unreadable);
                // An empty failure() means the folder really is unwritable; otherwise the row
                // would test nothing.
                QVERIFY2(locked->failure().isEmpty(), qPrintable(locked->failure()));
            }
            // The block ends right after the call, so access comes back before the checks and the
            // clean-up.
            done = lmrk::session::writeWaitingExports(status);
        }
        QVERIFY2(status.lines.contains(QString(line).replace(QStringLiteral("{waiting}"), waiting)), qPrintable(status.lines.join('\n')));
        QVERIFY2(!status.lines.join('\n').contains(QStringLiteral("was moved")), qPrintable(status.lines.join('\n')));
        // Any of these failures needs the user's attention.
        QVERIFY(done.needsAttention());
        QVERIFY(QFile::exists(damaged));
        // The damaged export is still the only .export file in the waiting folder.
        QCOMPARE(QDir(waiting).entryList({QStringLiteral("*.export")}, QDir::Files), QStringList{"damaged.export"});
        // Clean-up of whatever the row left, as a folder or as a file.
        QDir(waiting).removeRecursively();
        QFile::remove(unreadable);
        QFile::remove(waiting);
    }

    // An archive that cannot be written costs the download nothing: it waits safely on this
    // PC, which is the field's normal case, so the run exits 0 and says where it is.
    void archiveThatCannotBeWritten()
    {
        // 4096 bytes of 'x', a file SQLite cannot open as a database.
        const QString notADatabase = path(QStringLiteral("archive.sqlite"));
        QFile spoilt(notADatabase);
        QVERIFY(spoilt.open(QIODevice::WriteOnly));
        spoilt.write(QByteArray(4096, 'x'));
        spoilt.close();
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        // The archive's path set to it, so every store fails.
        settings.setValue(QStringLiteral("Archive/Path"), notADatabase);
        settings.sync();
        SimulatedInstrument sim(unpaced(kTwoFiles));
        Cli cli(m_settings);
        // Exit 0 and no closing line: the download is whole and its journal keeps it.
        QCOMPARE(cli.run({"download", "--quiet", "--port", sim.devicePath(), "--report", path("report.txt")}), 0);
        QVERIFY2(cli.err.startsWith("Archive: ") && cli.err.contains("waits to be stored"), cli.err.constData());
        QVERIFY2(!cli.err.contains("lmrk-cli:"), cli.err.constData());
        QCOMPARE(readFile(path(QStringLiteral("report.txt"))), kTwoFilesReport);
        QCOMPARE(lmrk::archive::pendingJournals().size(), 1);

        SimulatedInstrument again(unpaced(kTwoFiles));
        Cli json(m_settings);
        QCOMPARE(json.run({"download", "--json", "--port", again.devicePath()}), 0);
        const QJsonObject run = QJsonDocument::fromJson(json.out).object();
        // The JSON says the download waits, with exit code 0.
        QCOMPARE(run.value(QStringLiteral("archive")).toString(), QStringLiteral("waiting"));
        QCOMPARE(run.value(QStringLiteral("exitCode")).toInt(), 0);
        QVERIFY2(lastLine(json.err).startsWith("Archive: ") && lastLine(json.err).contains("downloads wait to be stored"), json.err.constData());
        Cli list(m_settings);
        // archive list exits 5 as the archive cannot be read, yet lists what waits.
        QCOMPARE(list.run({"archive", "list"}), 5);
        QVERIFY2(list.err.startsWith("lmrk-cli: the archive cannot be read: "), list.err.constData());
        // One line on standard error: the reason alone.
        QCOMPARE(list.err.count('\n'), 1);
        // Both are listed from their journals as what they are: whole, waiting.
        const QList<QByteArray> rows = list.out.trimmed().split('\n');
        // The head line and the two waiting downloads.
        QCOMPARE(rows.size(), 3);
        for (const QByteArray &row : rows.mid(1))
            QVERIFY2(row.startsWith("pending ") && row.endsWith("  Complete"), list.out.constData());
        // Neither run touched the damaged file.
        QCOMPARE(readFile(notADatabase), QByteArray(4096, 'x'));

        // The archive is back: everything that waited is stored, and the run is done.
        QVERIFY(QFile::remove(notADatabase));
        // With the file gone, the same path gives a new archive, and sync stores both journals.
        Cli sync(m_settings);
        QCOMPARE(sync.run({"archive", "sync"}), 0);
        // Both stored, none left waiting.
        QCOMPARE(sync.out, QByteArray("2 stored, 0 waiting\n"));
        QCOMPARE(lmrk::archive::pendingJournals().size(), 0);
        QCOMPARE(archivedDownloads().size(), 2);
    }

    // lmrk-cli killed at any point of a download: the next start stores every line the
    // journal holds, once, and leaves no journal behind.
    void killedDownloadIsRecovered_data()
    {
        QTest::addColumn<QByteArray>("killAt"); // on standard error
        QTest::addColumn<bool>("paced");
        QTest::addColumn<QStringList>("nextStart");
        const QStringList sync{"archive", "sync"};
        // Comes before the first listing line.
        QTest::newRow("before the first listing line") << QByteArray("Retrieving ") << true << sync;
        QTest::newRow("mid-listing, then archive sync") << QByteArray("Log File nr:0002") << true << sync;
        QTest::newRow("mid-listing, then a download") << QByteArray("Log File nr:0002") << true << QStringList{"download"};
        // Unpaced and large, so the store lasts long enough to be caught.
        QTest::newRow("mid-store") << QByteArray("files downloaded.") << false << sync;
    }
    void killedDownloadIsRecovered()
    {
        QFETCH(QByteArray, killAt);
        QFETCH(bool, paced);
        QFETCH(QStringList, nextStart);
        // Paced, 3 × 100 entries, for a kill within the listing; unpaced, 3 × 4000, so the store
        // runs long.
        const QByteArray listing = listing::datalog(3, paced ? 100 : 4000);
        // ::paced names the file's helper, which the local bool hides.
        SimulatedInstrument sim(paced ? ::paced(listing) : unpaced(listing));
        const QString exports = path(QStringLiteral("recovered-exports"));
        QDir(exports).removeRecursively();
        QVERIFY(QDir().mkpath(exports));
        // Report exports named by the download ID, so the recovered download's export can be
        // found.
        m_settings.exportTo(exports, {"report"}, QStringLiteral("{id}"));
        Cli killed(m_settings);
        // -v for the markers on standard error.
        killed.start({"download", "-v", "--port", sim.devicePath()});
        QVERIFY(killed.waitForError(killAt));
        if (!paced) {
            // Mid-store: once the archive's write-ahead log is there, the journal has its
            // end mark and the archive is being written.
            const QString wal = lmrk::archive::defaultPath() + QStringLiteral("-wal");
            // Watches the archive's folder: the -wal file appearing means SQLite is writing to the
            // archive.
            QFileSystemWatcher watcher({QFileInfo(wal).absolutePath()});
            QEventLoop storing;
            QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &storing, [&] {
                if (QFile::exists(wal))
                    storing.quit();
            });
            // The loop also ends if the program ends first, or after a minute.
            QObject::connect(&killed.process, &QProcess::finished, &storing, &QEventLoop::quit);
            QTimer::singleShot(60000, &storing, &QEventLoop::quit);
            // The file may already be there, which the watcher would not report.
            if (!QFile::exists(wal))
                storing.exec();
        }
        ::kill(pid_t(killed.process.processId()), SIGKILL);
        // SIGKILL cannot be caught: the process did not end normally, so finish() gives -1.
        QCOMPARE(killed.finish(), -1);

        // What the journal holds, read as the bytes on the disk.
        const QDir pending(lmrk::archive::journalFolder());
        // At most one journal: the killed run's.
        const QStringList journals = pending.entryList({QStringLiteral("*.journal")}, QDir::Files);
        QVERIFY(journals.size() <= 1);
        QStringList journaled;
        bool ended = false;
        if (!journals.isEmpty())
            journaled = journaledReplies(readFile(pending.filePath(journals.constFirst())), &ended);
        // Killed mid-store, any journal left must be ended, as the store begins only after the end
        // mark.
        if (!paced)
            QVERIFY(ended || journals.isEmpty());

        // The instrument the killed program left is still sending; the next one is new.
        SimulatedInstrument nextSim(unpaced(kTwoFiles));
        // A fresh instrument, since the killed run's simulator still sends; only a download row
        // uses it.
        if (nextStart == QStringList{"download"})
            nextStart << "--port" << nextSim.devicePath();
        Cli next(m_settings);
        // The next start, sync or download, recovers the journal first.
        QCOMPARE(next.run(nextStart), 0);
        // No journal is left after it.
        QVERIFY(pending.entryList({QStringLiteral("*.journal")}, QDir::Files).isEmpty());
        QList<lmrk::archive::DownloadSummary> archived = archivedDownloads();
        // After a download row there are two: the new download started later and is removed,
        // leaving the recovered one.
        if (nextStart.constFirst() == QLatin1String("download")) {
            QCOMPARE(archived.size(), 2);
            // The new download is the one that started last.
            archived.removeAt(archived.at(0).record.startedUtc > archived.at(1).record.startedUtc ? 0 : 1);
        }
        // A paced kill may come before the journal's first flush, leaving no reply to store.
        if (paced) {
            // Killed before the first flush, the journal holds no reply and nothing is stored.
            QCOMPARE(archived.size(), journaled.isEmpty() ? 0 : 1);
            if (journaled.isEmpty())
                return;
            const auto recovered = lmrk::archive::Archive(lmrk::archive::ArchiveSettings::fromUserSettings()).download(archived.constFirst().id);
            // The recovered lines are exactly those the journal held.
            QCOMPARE(recovered->record.rawLines, journaled);
            QCOMPARE(lmrk::exchanges::outcomeText(recovered->record.ended), QStringLiteral("Cut short: recovered after the program stopped"));
            // Exported as the download would have been, once: what archive export gives.
            const QString id = QString::number(archived.constFirst().id);
            Cli exported(m_settings);
            QCOMPARE(exported.run({"archive", "export", id, "--report", path(QStringLiteral("recovered.txt"))}), 0);
            // The recovered download's automatic export equals what archive export gives for it.
            QCOMPARE(readFile(exports + QLatin1Char('/') + id + QStringLiteral("_report.txt")), readFile(path(QStringLiteral("recovered.txt"))));
            // Two exports after a download row (the recovered and the new one), one after a sync.
            QCOMPARE(QDir(exports).entryList(QDir::Files).size(), nextStart.constFirst() == QLatin1String("download") ? 2 : 1);
        } else {
            // Killed before, during or just after the store: the download is there once, whole.
            QCOMPARE(archived.size(), 1);
            // The unpaced case: stored once, whole.
            const auto stored = lmrk::archive::Archive(lmrk::archive::ArchiveSettings::fromUserSettings()).download(archived.constFirst().id);
            QCOMPARE(stored->record.rawLines.size(), listing.count('\n') + 1); // the serial number's reply, then the listing
            // A journal read before the store must hold the same lines.
            if (!journaled.isEmpty())
                QCOMPARE(stored->record.rawLines, journaled);
            // 3 files × 4000 entries = 12000.
            QCOMPARE(archived.constFirst().entries, 3 * 4000);
        }
    }

    // Enabled=false: no archive command makes an archive, each says why it does nothing.
    void switchedOffArchiveIsNeverMade_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("list") << QStringList{"archive", "list"};
        QTest::newRow("show") << QStringList{"archive", "show", "1"};
        QTest::newRow("export") << QStringList{"archive", "export", "1", "--save", "{dir}/x.txt"};
        QTest::newRow("sync") << QStringList{"archive", "sync"};
        QTest::newRow("check") << QStringList{"archive", "check"};
    }
    void switchedOffArchiveIsNeverMade()
    {
        QFETCH(QStringList, arguments);
        arguments.replaceInStrings(QStringLiteral("{dir}"), m_dir.path());
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        // Switched off in the archive's settings.
        settings.setValue(QStringLiteral("Archive/Enabled"), false);
        settings.sync();
        Cli cli(m_settings);
        // Exit 5 for each command, without making the archive file.
        QCOMPARE(cli.run(arguments), 5);
        QVERIFY2(cli.err.contains("the archive is switched off (Enabled=false"), cli.err.constData());
        QVERIFY(!QFile::exists(lmrk::archive::defaultPath()));
        QVERIFY(!QFile::exists(path(QStringLiteral("x.txt"))));
    }

    // One 4 KB page in the middle of the file overwritten: export and check are refused with
    // a clear message, a new download waits in its journal, and the file stays as it is.
    void damagedArchiveIsRefused()
    {
        // 3 × 3000 entries: an archive of more than 40 pages of 4096 bytes.
        SimulatedInstrument sim(unpaced(listing::datalog(3, 3000)));
        Cli first(m_settings);
        QCOMPARE(first.run({"download", "--port", sim.devicePath()}), 0);
        const QString archiveFile = lmrk::archive::defaultPath();
        {
            QFile file(archiveFile);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 40 * 4096);
            // The page in the middle: size / 4096 / 2 * 4096. Example: 200 pages give offset 100 ×
            // 4096 = 409600, the start of a page.
            QVERIFY(file.seek(file.size() / 4096 / 2 * 4096));
            // One fill byte over the whole page.
            QCOMPARE(file.write(QByteArray(4096, '\x5A')), 4096);
        }
        // The damaged bytes, to show at the end that no run wrote to the file.
        const QByteArray damaged = readFile(archiveFile);

        Cli exported(m_settings);
        // Export refused: exit 5, no file written.
        QCOMPARE(exported.run({"archive", "export", "1", "--csv", path("e.csv")}), 5);
        QVERIFY2(exported.err.contains("is damaged (") && exported.err.contains("left unchanged"), exported.err.constData());
        QVERIFY(!QFile::exists(path(QStringLiteral("e.csv"))));

        Cli check(m_settings);
        QCOMPARE(check.run({"archive", "check"}), 5);
        QVERIFY2(check.err.contains("is damaged ("), check.err.constData());
        // One closing line: the first problems the check found (at most three), and how many
        // more. Where the page falls decides how many SQLite finds: one, or many.
        for (const QByteArray &err : {exported.err, check.err}) {
            // Exactly one line on standard error for each.
            QCOMPARE(err.count('\n'), 1);
            // One problem, up to two more after "; ", and optionally "and N more".
            QVERIFY2(QRegularExpression(QStringLiteral("is damaged \\([^;]+(; [^;]+){0,2}(; and \\d+ more)?\\); it is left unchanged"))
                         .match(QString::fromLocal8Bit(err)).hasMatch(),
                     err.constData());
            // SQLite's raw integrity-check text must not show through.
            QVERIFY2(!err.contains("*** in database"), err.constData());
        }

        // The download itself is whole and safe in its journal: the run is done.
        Cli second(m_settings);
        // A new download on the damaged archive: exit 0, its journal keeps it.
        QCOMPARE(second.run({"download", "--port", sim.devicePath(), "--report", path("report.txt")}), 0);
        QVERIFY2(second.err.contains("is damaged (") && second.err.contains("waits to be stored"), second.err.constData());
        QCOMPARE(lmrk::archive::pendingJournals().size(), 1);
        QVERIFY(readFile(path(QStringLiteral("report.txt"))).startsWith("Loftmere Logged data\r\n"));
        // The archive file is byte for byte what it was after the damage.
        QCOMPARE(readFile(archiveFile), damaged);
    }

    // What a download wrote, the archive gives back byte for byte.
    void archiveListShowAndExport()
    {
        // Three files of 20 entries, with garbage lines among them.
        listing::DatalogOptions options;
        options.files = 3;
        options.entriesPerFile = 20;
        options.garbage = true;
        SimulatedInstrument sim(unpaced(listing::datalog(options)));
        Cli download(m_settings);
        // The overlong line among the garbage is an entry whose reading could not be read.
        QCOMPARE(download.run({"download", "--port", sim.devicePath(), "--report", path("report.txt"), "--save", path("saved.txt"),
                               "--csv", path("downloaded.csv")}),
                 3);
        // The outcome text list and show must carry.
        const QString contentFailure = QStringLiteral("Content failure: entry 3 of file 1 (nr 1): the line is longer than 299 characters");
        // The only download, as init() removed the archive.
        const qint64 id = archivedDownloads().constFirst().id;
        const QString idText = QString::number(id);

        Cli list(m_settings);
        QCOMPARE(list.run({"archive", "list", "--serial", "LR-04711"}), 0);
        // The head line and one row.
        QCOMPARE(list.out.count('\n'), 2);
        // Columns: ID, local start time, serial, listing kind, files, new files, entries, then the
        // outcome.
        QVERIFY2(QRegularExpression(QStringLiteral("\n%1 +\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d +LR-04711 +Datalog +3 +3 +62 +%2").arg(id).arg(QRegularExpression::escape(contentFailure)))
                     .match(QString::fromLocal8Bit(list.out)).hasMatch(),
                 list.out.constData());
        Cli other(m_settings);
        // Another serial: only the head line.
        QCOMPARE(other.run({"archive", "list", "--serial", "LR-99"}), 0);
        QCOMPARE(other.out.count('\n'), 1);

        Cli show(m_settings);
        QCOMPARE(show.run({"archive", "show", idText}), 0);
        QVERIFY2(show.out.contains("Outcome:  " + contentFailure.toLatin1()), show.out.constData());
        // 3 files, all 3 new, 62 entries in all.
        QVERIFY(show.out.contains("Files:    3 (3 new), 62 entries\n"));
        // File 3's row: slot, number, date, 20 entries, new.
        QVERIFY(show.out.contains("\n3     3        04.04.2006  20       yes\n"));

        // The same as JSON, parsed back and held to its documented schema.
        const QMap<QString, QJsonValue::Type> summary{
            {"id", QJsonValue::Double},      {"started", QJsonValue::String}, {"ended", QJsonValue::String},
            {"serial", QJsonValue::String},  {"port", QJsonValue::String},    {"listing", QJsonValue::String},
            {"files", QJsonValue::Double},   {"newFiles", QJsonValue::Double}, {"entries", QJsonValue::Double},
            {"complete", QJsonValue::Bool},  {"outcome", QJsonValue::String}, {"outcomeText", QJsonValue::String},
            {"host", QJsonValue::String},    {"user", QJsonValue::String}};
        // A listed download also says whether it is stored yet, and how it stands.
        QMap<QString, QJsonValue::Type> listed = summary;
        // list adds these two fields to the summary's.
        listed.insert("pending", QJsonValue::Bool);
        listed.insert("state", QJsonValue::String);
        Cli listJson(m_settings);
        QCOMPARE(listJson.run({"archive", "list", "--json"}), 0);
        const QJsonArray downloads = QJsonDocument::fromJson(listJson.out).array();
        QCOMPARE(downloads.size(), 1);
        // started and ended may be null.
        checkSchema(downloads.at(0).toObject(), listed, {"started", "ended"});
        QCOMPARE(downloads.at(0).toObject().value("pending").toBool(), false);
        QCOMPARE(downloads.at(0).toObject().value("state").toString(), "stored");
        const QJsonObject first = downloads.at(0).toObject();
        QCOMPARE(first.value("id").toInteger(), id);
        QCOMPARE(first.value("serial").toString(), "LR-04711");
        QCOMPARE(first.value("listing").toString(), "datalog");
        QCOMPARE(first.value("entries").toInt(), 62);
        // A content failure is not complete.
        QCOMPARE(first.value("complete").toBool(), false);
        QCOMPARE(first.value("outcome").toString(), "content failure");
        QVERIFY(first.value("outcomeText").toString().startsWith(contentFailure));
        // Where it was made, so that an auditor need not show each one.
        QCOMPARE(first.value("host").toString(), QSysInfo::machineHostName());
        // The operating system's user who ran the download.
        QCOMPARE(first.value("user").toString(), lmrk::exchanges::operatingSystemUser());
        // Start times are given in UTC.
        QCOMPARE(QDateTime::fromString(first.value("started").toString(), Qt::ISODate).timeSpec(), Qt::UTC);
        Cli noneJson(m_settings);
        QCOMPARE(noneJson.run({"archive", "list", "--serial", "LR-99", "--json"}), 0);
        // No match gives an empty JSON array, not empty output.
        QCOMPARE(QJsonDocument::fromJson(noneJson.out), QJsonDocument(QJsonArray()));

        Cli showJson(m_settings);
        QCOMPARE(showJson.run({"archive", "show", idText, "--json"}), 0);
        const QJsonObject shown = QJsonDocument::fromJson(showJson.out).object();
        QMap<QString, QJsonValue::Type> detail = summary;
        detail.insert("announced", QJsonValue::Double);
        detail.insert("lines", QJsonValue::Double);
        detail.insert("fileList", QJsonValue::Array);
        detail.insert("signatures", QJsonValue::Array); // an SQLite archive holds none
        for (const char *key : {"role", "program", "timeZone", "rawSha256"})
            detail.insert(key, QJsonValue::String);
        detail.insert("utcOffsetSeconds", QJsonValue::Double);
        checkSchema(shown, detail, {"started", "ended"});
        // The host the show command reports is the one the download was made on.
        QCOMPARE(shown.value("host").toString(), QSysInfo::machineHostName());
        QVERIFY(!shown.value("user").toString().isEmpty());
        QCOMPARE(shown.value("role").toString(), QString()); // SQLite has no roles
        QCOMPARE(shown.value("signatures").toArray(), QJsonArray());
        // The text view ends with a line saying the download is unsigned.
        QVERIFY2(show.out.endsWith("\nNot signed.\n"), show.out.constData());
        // The program's name and version as kept with the download.
        QCOMPARE(shown.value("program").toString(), QStringLiteral("lmrk-cli 1.0.24"));
        // A SHA-256 as 64 lowercase hex digits.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(shown.value("rawSha256").toString()).hasMatch());
        QVERIFY2(show.out.contains("\nProgram:            lmrk-cli 1.0.24\n"), show.out.constData());
        QVERIFY2(show.out.contains("\nRole:               none (an SQLite archive)\n"), show.out.constData());

        // Made in a time zone of its own, which the archive keeps with the download.
        SimulatedInstrument zonedSim(unpaced(kTwoFiles));
        // TZ for this child only: the download is made in a zone of its own.
        Cli zoned(m_settings);
        QProcessEnvironment environment = zoned.process.processEnvironment();
        environment.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Kolkata"));
        zoned.process.setProcessEnvironment(environment);
        QCOMPARE(zoned.run({"download", "--quiet", "--port", zonedSim.devicePath()}), 0);
        const QString zonedId = QString::number(archivedDownloads().constLast().id);
        Cli zonedJson(m_settings);
        QCOMPARE(zonedJson.run({"archive", "show", zonedId, "--json"}), 0);
        const QJsonObject zonedShown = QJsonDocument::fromJson(zonedJson.out).object();
        QCOMPARE(zonedShown.value("timeZone").toString(), QStringLiteral("Asia/Kolkata"));
        // UTC+05:30 in seconds: 5 × 3600 + 1800 = 19800.
        QCOMPARE(zonedShown.value("utcOffsetSeconds").toInt(), 5 * 3600 + 1800);
        Cli zonedText(m_settings);
        QCOMPARE(zonedText.run({"archive", "show", zonedId}), 0);
        QVERIFY2(zonedText.out.contains("\nTime zone:          Asia/Kolkata (UTC+05:30 at the start)\n"), zonedText.out.constData());
        // Back to the first download's JSON: three files in its file list.
        QCOMPARE(shown.value("fileList").toArray().size(), 3);
        for (const QJsonValue &file : shown.value("fileList").toArray())
            checkSchema(file.toObject(), {{"slot", QJsonValue::Double}, {"fileNr", QJsonValue::Double},
                                          {"loggedOn", QJsonValue::String}, {"entries", QJsonValue::Double},
                                          {"new", QJsonValue::Bool}});
        // The third entry: slot 3, file number 3, its date, 20 entries, new.
        QCOMPARE(shown.value("fileList").toArray().at(2).toObject(),
                 QJsonObject({{"slot", 3}, {"fileNr", 3}, {"loggedOn", "04.04.2006"}, {"entries", 20}, {"new", true}}));

        Cli exported(m_settings);
        // The archive's export of the same download to all three formats.
        QCOMPARE(exported.run({"archive", "export", idText, "--report", path("exported-report.txt"), "--save",
                               path("exported-saved.txt"), "--csv", path("exported.csv")}),
                 0);
        QCOMPARE(readFile(path(QStringLiteral("exported-report.txt"))), readFile(path(QStringLiteral("report.txt"))));
        const QByteArray saved = download.savedInTheRun(readFile(path(QStringLiteral("saved.txt"))));
        QVERIFY2(saved.contains(kSavedInTheRun), saved.constData());
        // The saved files differ only in their save times, each normalised against its own run.
        QCOMPARE(exported.savedInTheRun(readFile(path(QStringLiteral("exported-saved.txt")))), saved);
        QCOMPARE(readFile(path(QStringLiteral("exported.csv"))), readFile(path(QStringLiteral("downloaded.csv"))));
        // A CSV row of file 3.
        QVERIFY(readFile(path(QStringLiteral("exported.csv"))).contains("\r\nLR-04711,3,04.04.2006,2006-04-04,20,08:20,"));
        // A row of file 1 from among the garbage, as the download wrote it.
        QVERIFY(readFile(path(QStringLiteral("exported.csv"))).contains("\r\nLR-04711,1,02.02.2006,2006-02-02,0,XXXXX,,,1\r\n"));
    }

    void archiveUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");
        // Exit 5 where the archive lacks what is asked, 1 for usage errors, 4 for a file that
        // cannot be written.
        QTest::newRow("no such download") << QStringList{"archive", "show", "999"} << 5 << "the archive has no download 999";
        QTest::newRow("export of no such download")
            << QStringList{"archive", "export", "999", "--save", "{dir}/x.txt"} << 5 << "the archive has no download 999";
        QTest::newRow("not an ID") << QStringList{"archive", "show", "latest"} << 1 << "'latest' is not a download ID";
        QTest::newRow("no ID") << QStringList{"archive", "export", "--save", "{dir}/x.txt"} << 1 << "which download?";
        QTest::newRow("nothing to export") << QStringList{"archive", "export", "1"} << 1 << "nothing to write";
        // A download whose port does not exist still checks its outputs first: exit 4, not 2.
        QTest::newRow("CSV into a missing folder")
            << QStringList{"download", "--port", "/dev/no-such-port", "--csv", "{dir}/none/x.csv"} << 4 << "Cannot write";
        QTest::newRow("export to a missing folder")
            << QStringList{"archive", "export", "1", "--save", "{dir}/none/x.txt"} << 4 << "Cannot write";
        // history needs --serial.
        QTest::newRow("history of no instrument") << QStringList{"archive", "history", "--csv", "{dir}/x.txt"} << 1 << "which instrument?";
        QTest::newRow("history of an unknown instrument")
            << QStringList{"archive", "history", "--serial", "LR-0", "--csv", "{dir}/x.txt"} << 5 << "no download of the instrument LR-0";
        // Only ISO dates are taken for --from.
        QTest::newRow("history from no date")
            << QStringList{"archive", "history", "--serial", "LR-0", "--from", "3/4/2026", "--json"} << 1 << "--from: '3/4/2026' is not a date";
        QTest::newRow("history ending before it starts")
            << QStringList{"archive", "history", "--serial", "LR-0", "--from", "2026-03-04", "--to", "2026-03-03", "--json"}
            << 1 << "--from 2026-03-04 comes after --to 2026-03-03";
        QTest::newRow("history with nothing to write") << QStringList{"archive", "history", "--serial", "LR-0"} << 1 << "nothing to write";
        QTest::newRow("history's JSON and CSV both on standard output")
            << QStringList{"archive", "history", "--serial", "LR-0", "--json", "--csv", "-"} << 1 << "only one output";
        QTest::newRow("report of nothing") << QStringList{"archive", "report", "--pdf", "{dir}/x.txt"} << 1 << "which download?";
        QTest::newRow("report of a download and a history")
            << QStringList{"archive", "report", "1", "--serial", "LR-0", "--pdf", "{dir}/x.txt"} << 1 << "not both";
        QTest::newRow("report without a file") << QStringList{"archive", "report", "1"} << 1 << "Give --pdf FILE";
        QTest::newRow("report of no such download") << QStringList{"archive", "report", "999", "--pdf", "{dir}/x.txt"} << 5 << "no download 999";
        QTest::newRow("report into a missing folder")
            << QStringList{"archive", "report", "1", "--pdf", "{dir}/none/x.txt"} << 4 << "Cannot write";
        QTest::newRow("no archive command") << QStringList{"archive"} << 1 << "archive: which command?";
        QTest::newRow("unknown archive command") << QStringList{"archive", "erase"} << 1 << "archive: no command 'erase'";
        // purge needs a day.
        QTest::newRow("purge without a day") << QStringList{"archive", "purge"} << 1 << "which day? Give --before DATE";
        QTest::newRow("delete of no such download")
            << QStringList{"archive", "delete", "999", "--reason", "wrong batch"} << 5 << "the archive has no download 999";
        QTest::newRow("restore of no such download")
            << QStringList{"archive", "restore", "999", "--reason", "wrong batch"} << 5 << "the archive has no download 999";
        // A reason of only a space counts as none.
        QTest::newRow("delete without a reason") << QStringList{"archive", "delete", "999"} << 1 << "why? Give --reason TEXT";
        QTest::newRow("restore with an empty reason")
            << QStringList{"archive", "restore", "999", "--reason", " "} << 1 << "why? Give --reason TEXT";
    }
    void archiveUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrHas);
        // {dir} is the test's folder, where x.txt must never appear.
        arguments.replaceInStrings(QStringLiteral("{dir}"), m_dir.path());
        Cli cli(m_settings);
        QCOMPARE(cli.run(arguments), exitCode);
        QVERIFY2(cli.err.contains(stderrHas.toLocal8Bit()), cli.err.constData());
        QVERIFY2(lastLine(cli.err).startsWith("lmrk-cli: "), cli.err.constData());
        // No row may leave x.txt behind.
        QVERIFY(!QFile::exists(path(QStringLiteral("x.txt"))));
    }

    // Every write waits for another program's write lock (LockWaitSeconds) rather than
    // giving up at once: it is done once the lock goes.
    void writesWaitForAnotherProgramsLock_data()
    {
        QTest::addColumn<QStringList>("before");  // run first, without the lock
        QTest::addColumn<QStringList>("command"); // run under the lock
        QTest::addColumn<bool>("deleted");        // the download after it
        QTest::addColumn<int>("downloads");       // the archive's downloads after it
        const QStringList del{"archive", "delete", "{id}", "--reason", "stored twice"};
        // Under the lock: delete the download.
        QTest::newRow("delete") << QStringList() << del << true << 1;
        // Deleted first, restored under the lock.
        QTest::newRow("restore") << del << QStringList{"archive", "restore", "{id}", "--reason", "deleted by mistake"} << false << 1;
        // Deleted first, purged under the lock: the download is gone.
        QTest::newRow("purge") << del << QStringList{"archive", "purge", "--before", "2999-01-01"} << false << 0;
    }
    void writesWaitForAnotherProgramsLock()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, command);
        QFETCH(bool, deleted);
        QFETCH(int, downloads);
        SimulatedInstrument sim(unpaced(kTwoFiles));
        Cli download(m_settings);
        // One download, whose ID the commands take.
        QCOMPARE(download.run({"download", "--quiet", "--port", sim.devicePath()}), 0);
        const qint64 id = archivedDownloads().constFirst().id;
        before.replaceInStrings(QStringLiteral("{id}"), QString::number(id));
        command.replaceInStrings(QStringLiteral("{id}"), QString::number(id));
        // The delete for the restore and purge rows, run without the lock.
        if (!before.isEmpty()) {
            Cli first(m_settings);
            QCOMPARE(first.run(before), 0);
        }
        // Taken after the setup runs, so only the command under test waits.
        ArchiveWriteLock otherProgram(lmrk::archive::ArchiveSettings::fromUserSettings().sqlitePath());
        Cli cli(m_settings);
        cli.start(command + QStringList{"-vv"});
        // The lock goes only once the program says it waits.
        QVERIFY2(cli.waitForError("waiting for the lock"), cli.err.constData());
        otherProgram.release();
        // Exit 0: it went on once the lock was released.
        QCOMPARE(cli.finish(), 0);
        // No message about a lock in the way.
        QVERIFY2(!cli.err.contains("locked"), cli.err.constData());
        const lmrk::archive::Archive archive(lmrk::archive::ArchiveSettings::fromUserSettings());
        // downloads() leaves deleted downloads out: after delete, 0 listed + 1 deleted = 1; after
        // restore, 1 + 0; after purge, 0 + 0, the download gone.
        QCOMPARE(archive.downloads().size() + (deleted ? 1 : 0), downloads);
        // Where the download still exists, its deleted time is set exactly when it is deleted.
        if (downloads > 0)
            QCOMPARE(archive.download(id)->deletedUtc.isValid(), deleted);
    }

    // The terminal counts in words ("1 file"); the window keeps its own line.
    void filesDownloadedLine_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("one file") << 1 << QByteArray("\n1 file downloaded.\n");
        QTest::newRow("two files") << 2 << QByteArray("\n2 files downloaded.\n");
    }
    void filesDownloadedLine()
    {
        QFETCH(int, files);
        QFETCH(QByteArray, line);
        // `files` files of 3 entries each.
        SimulatedInstrument sim(unpaced(listing::datalog(files, 3)));
        Cli cli(m_settings);
        // -v for the status lines.
        QCOMPARE(cli.run({"download", "-v", "--no-archive", "--port", sim.devicePath()}), 0);
        QVERIFY2(cli.err.contains(line), cli.err.constData());
    }

    // Standard error as a log: status lines, and every few seconds a progress line of its own.
    void progressWhenNotATerminal()
    {
        // Paced, 2 files of 100 entries, long enough for progress lines on a pipe.
        SimulatedInstrument sim(paced(listing::datalog(2, 100)));
        Cli cli(m_settings);
        QCOMPARE(cli.run({"download", "-v", "--port", sim.devicePath()}), 0);
        // No carriage return and no escape sequence on a pipe: each progress line is a whole line.
        QVERIFY(!cli.err.contains('\r'));
        QVERIFY(!cli.err.contains('\x1b'));
        const QStringList lines = QString::fromLocal8Bit(cli.err).split(QLatin1Char('\n'));
        const QStringList progress = lines.filter(kProgressLine);
        QVERIFY2(!progress.isEmpty(), cli.err.constData());
        // 202 lines in all for 2 files of 100 entries, as the "Retrieving" line says.
        QVERIFY2(progress.constLast().contains(QStringLiteral(" of 202 lines, ")), qPrintable(progress.constLast()));
        // Progress only between the start of the data and its end.
        QVERIFY(lines.indexOf(progress.constFirst()) > lines.indexOf(QStringLiteral("Retrieving 202 lines of data")));
        QVERIFY(lines.indexOf(progress.constLast()) < lines.indexOf(QStringLiteral("Datalog ends")));
        // With -v each entry has its own status line: 200.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Entry"))).size(), 200);
    }

    // On a terminal: one progress line, redrawn in place below the newest status line, at
    // most ten times a second, and gone when the download is over. It never takes the last
    // column of a terminal whose width is known, where it would wrap and scroll: at 40
    // columns the rate is left out.
    void progressOnATerminal_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<QRegularExpression>("progressLine");
        // Width 0: all parts may be shown.
        QTest::newRow("width not known") << 0 << kProgressLine;
        // 40 columns: the rate never fits, the time left may.
        QTest::newRow("40 columns") << 40
                                    << QRegularExpression(QStringLiteral("^\\d+ of \\d+ lines(, about \\d+ (s|min) left)?$"));
    }
    void progressOnATerminal()
    {
        QFETCH(int, columns);
        QFETCH(QRegularExpression, progressLine);
        // 2 files of 60 entries, paced: 122 lines in all.
        SimulatedInstrument sim(paced(listing::datalog(2, 60)));
        TerminalCapture terminal(columns);
        Cli cli(m_settings);
        // The slave becomes the child's standard error; standard output stays a pipe.
        cli.process.setStandardErrorFile(terminal.slavePath);
        QElapsedTimer wall;
        wall.start();
        // A local loop instead of finish(): the notifier must run while the program writes, or the
        // terminal's buffer could fill and stop it.
        QEventLoop done;
        QObject::connect(&cli.process, &QProcess::finished, &done, &QEventLoop::quit);
        QTimer::singleShot(60000, &done, &QEventLoop::quit);
        cli.start({"download", "--verbose", "--port", sim.devicePath()});
        done.exec();
        // The run's length, for the redraw limit.
        const double seconds = wall.elapsed() / 1000.0;
        // What came after the last notification.
        terminal.take();
        // The local loop read no exit code, so it is taken from the process.
        QCOMPARE(cli.process.exitCode(), 0);

        const QByteArray erase = "\r\x1b[K";
        const qsizetype redraws = terminal.bytes.count(erase);
        // At least 5 redraws, so the line was shown and updated.
        QVERIFY2(redraws >= 5, terminal.bytes.constData());
        // At most ten a second with 2 to spare: for a 3-second run, 32.
        QVERIFY2(redraws <= seconds * 10 + 2, qPrintable(QStringLiteral("%1 redraws in %2 s").arg(redraws).arg(seconds)));
        // What stands after each erase is status lines, then the progress line without a line end.
        const QList<QByteArray> frames = terminal.bytes.split('\r');
        // Counts the frames that ended with a progress line.
        int progressShown = 0;
        for (const QByteArray &frame : frames) {
            // Only frames after an erase count.
            if (!frame.startsWith("\x1b[K"))
                continue;
            // Status lines end with '\n'; what stands after the last of them is the progress line,
            // or nothing.
            const QByteArray last = frame.mid(3).split('\n').constLast();
            if (!last.isEmpty()) {
                QVERIFY2(progressLine.match(QString::fromLocal8Bit(last)).hasMatch(), last.constData());
                // On a known width the line leaves the last column free: fewer characters than
                // columns.
                if (columns > 0)
                    QVERIFY2(last.size() < columns, last.constData());
                ++progressShown;
            }
        }
        // Progress was shown at least four times.
        QVERIFY(progressShown >= 4);
        QVERIFY2(terminal.bytes.contains(" s left"), terminal.bytes.constData());
        QVERIFY(terminal.bytes.contains(" of 122 lines, "));
        // After the last erase, the progress line is gone: whole lines only.
        const QByteArray tail = terminal.bytes.mid(terminal.bytes.lastIndexOf(erase) + erase.size());
        // After the last erase only whole status lines follow.
        QVERIFY2(tail.contains("Datalog ends\n2 files downloaded.\nReady\n"), tail.constData());
        // The run ends with its archive line.
        QVERIFY(tail.endsWith("\nArchived as download 1\n"));
    }

    // The progress line's width rule: its parts as far as they fit in all but the last
    // column, the rate left out first, then the time left; a count that alone is too long
    // is cut.
    void progressLineFitsItsWidth_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("line");
        const QString all = QStringLiteral("1,234 of 32,700 lines, 36 lines/s, about 13 min left"); // 52 characters
        QTest::newRow("width not known") << 0 << all;
        // 53 columns: the 52 characters fit, the last column left free.
        QTest::newRow("room for all") << 53 << all;
        // 52 columns hold 51 characters: the rate goes, leaving 40.
        QTest::newRow("one column short: the rate left out") << 52 << "1,234 of 32,700 lines, about 13 min left";
        // 41 columns: the 40 characters just fit.
        QTest::newRow("41 columns") << 41 << "1,234 of 32,700 lines, about 13 min left";
        // 40 columns: the time left goes too, leaving the count's 21 characters.
        QTest::newRow("40 columns: the count alone") << 40 << "1,234 of 32,700 lines";
        // 15 columns: 13 characters of the count and an ellipsis, 14 in all.
        QTest::newRow("the count cut") << 15 << QStringLiteral("1,234 of 32,7\u2026");
        // One column leaves no room at all.
        QTest::newRow("one column") << 1 << "";
    }
    void progressLineFitsItsWidth()
    {
        QFETCH(int, columns);
        QFETCH(QString, line);
        // The parts in the order they are shown, then the width; 0 for a width that is not known.
        QCOMPARE(lmrk::cli::fittedLine({"1,234 of 32,700 lines", "36 lines/s", "about 13 min left"}, columns), line);
    }

    // The progress line is fitted to the terminal's width at each redraw: a terminal made
    // narrower or wider gets a line of its new width at once.
    void progressLineFollowsAResize()
    {
        // English (US) digit grouping, which "1,234" needs.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // 15 columns to begin with.
        TerminalCapture terminal(15);
        // Writes to the slave side within this process.
        const lmrk::cli::TerminalOutput output(terminal.slave());
        // The slave is a terminal, so the output draws progress in place.
        QVERIFY(output.isTerminal());
        lmrk::cli::TerminalHost host(output, 0);
        // 32700 lines in all, as the expected counts show.
        host.setProgressMax(32700, lmrk::exchanges::ProgressUnit::Lines);
        // Sets the count, draws, and gives the screen's first line: each erase clears the earlier
        // drawing, so only the newest is left.
        const auto shown = [&](int done) {
            host.setProgressValue(done);
            host.flush();
            return screenLines(terminal.bytes).value(0);
        };
        // QTRY_COMPARE calls shown again, with events processed between tries, until the line
        // matches; the notifier fills terminal.bytes meanwhile.
        QTRY_COMPARE(shown(1234), QStringLiteral("1,234 of 32,7\u2026"));
        terminal.resize(40);
        // 40 columns: the count alone, 21 characters.
        QTRY_COMPARE(shown(1235), QStringLiteral("1,235 of 32,700 lines"));
        terminal.resize(10);
        // 10 columns: 8 characters and the ellipsis.
        QTRY_COMPARE(shown(1236), QStringLiteral("1,236 of\u2026"));
    }

    // Where each kind of text goes, on a terminal and on a pipe: the serial number, the
    // progress and the summary by default; the listing's lines with -v; with --quiet nothing
    // at all for a download that went well. Standard output stays empty.
    void whatGoesWhere_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("lines"); // the whole lines of standard error, progress left out
        // What a normal run shows after its serial number.
        const QStringList summary{"Downloaded 2 files, 120 entries: Complete", "Written: {report}", "Archived as download 1"};
        // A normal run begins with the port line and the serial number.
        const QStringList normal = QStringList{"Port: {dev}, --port taken as a device path", "Serial number: {serial}"} + summary;
        for (const bool terminal : {false, true}) {
            const char *where = terminal ? "terminal" : "pipe";
            // Each row comes twice: on a pipe and on a terminal.
            QTest::addRow("%s", where) << terminal << QStringList{} << normal;
            QTest::addRow("%s, --quiet", where) << terminal << QStringList{"--quiet"} << QStringList{};
            // {verbose} tells the test to check the listing's lines instead of a fixed list.
            QTest::addRow("%s, -v", where) << terminal << QStringList{"-v"} << QStringList{"{verbose}"};
        }
    }
    void whatGoesWhere()
    {
        QFETCH(bool, terminal);
        QFETCH(QStringList, options);
        QFETCH(QStringList, lines);
        SimulatedInstrument sim(paced(listing::datalog(2, 60)));
        // Made for every row; only terminal rows use it.
        TerminalCapture capture;
        Cli cli(m_settings);
        if (terminal)
            cli.process.setStandardErrorFile(capture.slavePath);
        QCOMPARE(cli.run(QStringList{"download", "--port", sim.devicePath(), "--report", path("report.txt")} + options), 0);
        // What came after the last notification.
        capture.take();
        QCOMPARE(cli.out, QByteArray());
        // What the user saw: the terminal's bytes, or standard error from the pipe.
        const QByteArray err = terminal ? capture.bytes : cli.err;
        QStringList shown;
        // screenLines drops erased drawings; progress lines left as whole lines are filtered out
        // too.
        for (const QString &line : screenLines(err)) {
            if (!kProgressLine.match(line).hasMatch())
                shown << line;
        }
        if (lines == QStringList{"{verbose}"}) {
            // 2 files × 60 entries: 120 entry lines.
            QCOMPARE(shown.filter(QRegularExpression(QStringLiteral("^Entry"))).size(), 120);
            QVERIFY2(shown.contains(QStringLiteral("Datalog ends")), qPrintable(shown.join(u'\n')));
            // The run ends with where the report went and the archive ID.
            QCOMPARE(shown.mid(shown.size() - 2), QStringList({"Written: " + path("report.txt"), "Archived as download 1"}));
            return;
        }
        // Without -v no entry line appears.
        QVERIFY(!err.contains("Entry"));
        lines.replaceInStrings(QStringLiteral("{dev}"), sim.devicePath());
        lines.replaceInStrings(QStringLiteral("{report}"), path(QStringLiteral("report.txt")));
        lines.replaceInStrings(QStringLiteral("{serial}"), QStringLiteral("LR-04711"));
        QCOMPARE(shown, lines);
        // The 122-line progress shows only on a terminal, and never with --quiet.
        QCOMPARE(err.contains(" of 122 lines"), !options.contains(QStringLiteral("--quiet")) && terminal);
    }

    // download --json: the summary on standard output, parsed back and held to its schema.
    void downloadJson_data()
    {
        QTest::addColumn<QStringList>("options"); // {dev}: the instrument
        QTest::addColumn<int>("hangUpAfter");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("archived");
        // Complete: 2 files, 6 entries, archived.
        QTest::newRow("complete") << QStringList{"--port", "{dev}"} << 0 << 0 << "complete" << 2 << 6 << true;
        QTest::newRow("cut short") << QStringList{"--port", "{dev}"} << 5 << 3 << "cut short" << 1 << 2 << true;
        // --no-archive: no archive ID.
        QTest::newRow("not archived") << QStringList{"--port", "{dev}", "--no-archive"} << 0 << 0 << "complete" << 2 << 6 << false;
        // No port: exit 2, nothing arrived, no serial.
        QTest::newRow("port not opened") << QStringList{"--port", "/dev/no-such-port"} << 0 << 2 << "port not opened" << 0 << 0
                                         << false;
    }
    void downloadJson()
    {
        QFETCH(QStringList, options);
        QFETCH(int, hangUpAfter);
        QFETCH(int, exitCode);
        QFETCH(QString, outcome);
        QFETCH(int, files);
        QFETCH(int, entries);
        QFETCH(bool, archived);
        // The limits checkTwoFilesStatistics works against.
        setLimits();
        SimulatedInstrument sim(faulty(kTwoFiles, false, hangUpAfter));
        options.replaceInStrings(QStringLiteral("{dev}"), sim.devicePath());
        Cli cli(m_settings);
        // --quiet before the command: standard output holds just the JSON.
        QCOMPARE(cli.run(QStringList{"--quiet", "download", "--json", "--report", path("report.txt")} + options), exitCode);
        QJsonParseError error;
        // Standard output must parse as JSON.
        const QJsonObject summary = QJsonDocument::fromJson(cli.out, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, cli.out.constData());
        // serial, archiveId and archive may be null: where the port did not open, or with
        // --no-archive.
        checkSchema(summary,
                    {{"outcome", QJsonValue::String}, {"outcomeText", QJsonValue::String}, {"exitCode", QJsonValue::Double},
                     {"serial", QJsonValue::String}, {"port", QJsonValue::String}, {"files", QJsonValue::Double},
                     {"entries", QJsonValue::Double}, {"outputs", QJsonValue::Array}, {"archiveId", QJsonValue::Double},
                     {"archive", QJsonValue::String}, {"started", QJsonValue::String}, {"ended", QJsonValue::String},
                     {"seconds", QJsonValue::Double}, {"fileStatistics", QJsonValue::Array}, {"export", QJsonValue::Object}},
                    {"serial", "archiveId", "archive"});
        // No automatic export is set: nothing written, nothing waits, nothing lost.
        QCOMPARE(summary.value("export").toObject(),
                 (QJsonObject{{"written", QJsonArray()}, {"waiting", QJsonArray()}, {"failed", QJsonArray()}}));
        // When the download ran, in UTC to the second, and how long it took.
        const QDateTime started = QDateTime::fromString(summary.value("started").toString(), Qt::ISODate);
        // Both times parsed from ISO text.
        const QDateTime ended = QDateTime::fromString(summary.value("ended").toString(), Qt::ISODate);
        // The 'Z' shows UTC.
        QVERIFY2(summary.value("started").toString().endsWith(u'Z'), qPrintable(summary.value("started").toString()));
        // Whole seconds: the summary's start is not before the Cli's start second, and its end not
        // after the Cli's end.
        QVERIFY(started.secsTo(cli.startedAt()) <= 0 && ended.secsTo(cli.endedAt()) >= 0);
        QVERIFY(started <= ended);
        const double seconds = summary.value("seconds").toDouble();
        // seconds agrees with ended - started within 1, the times being whole seconds.
        QVERIFY2(seconds >= 0 && qAbs(seconds - started.secsTo(ended)) < 1, qPrintable(QString::number(seconds)));
        QCOMPARE(summary.value("outcome").toString(), outcome);
        QCOMPARE(summary.value("exitCode").toInt(), exitCode);
        QCOMPARE(summary.value("files").toInt(), files);
        QCOMPARE(summary.value("entries").toInt(), entries);
        // Something arrived only where a file did: serial and outputs are empty otherwise.
        const bool arrived = files > 0;
        QCOMPARE(summary.value("serial").toString(), arrived ? QStringLiteral("LR-04711") : QString());
        QCOMPARE(summary.value("outputs").toArray(), arrived ? QJsonArray{path("report.txt")} : QJsonArray());
        // archiveId is null exactly when nothing was archived.
        QCOMPARE(summary.value("archiveId").isNull(), !archived);
        QCOMPARE(summary.value("archive").toString(), archived ? QStringLiteral("stored") : QString());
        if (archived)
            QCOMPARE(summary.value("archiveId").toInteger(), archivedDownloads().constFirst().id);
        // The statistics of each file that arrived, as archive stats gives them.
        const QJsonArray statistics = summary.value("fileStatistics").toArray();
        // One statistics entry per file that arrived.
        QCOMPARE(statistics.size(), files);
        // Two files: the full worked statistics; one file: its entry count.
        if (files == 2)
            checkTwoFilesStatistics(statistics);
        else if (files == 1)
            QCOMPARE(statistics.at(0).toObject().value("entries").toInt(), entries);
    }

    // The statistics of each file of an archived download, against the instrument's own
    // limits (upper 11.5, which replace the default 0..99): as JSON, field by field, for
    // one file, and for the terminal in the user's locale.
    void archiveStats()
    {
        // The limits checkTwoFilesStatistics expects.
        setLimits();
        SimulatedInstrument sim(faulty(kTwoFiles, false, 0));
        QCOMPARE(Cli(m_settings).run({"--quiet", "download", "--port", sim.devicePath()}), 0);
        const QString id = QString::number(archivedDownloads().constFirst().id);

        Cli json(m_settings);
        QCOMPARE(json.run({"archive", "stats", id, "--json"}), 0);
        QJsonParseError error;
        const QJsonObject stats = QJsonDocument::fromJson(json.out, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, json.out.constData());
        // The whole object: serial and files.
        checkSchema(stats, {{"serial", QJsonValue::String}, {"files", QJsonValue::Array}});
        QCOMPARE(stats.value("serial").toString(), "LR-04711");
        checkTwoFilesStatistics(stats.value("files").toArray());

        Cli second(m_settings);
        // --file 2: only the second file, equal to the second of the full list.
        QCOMPARE(second.run({"archive", "stats", id, "--file", "2", "--json"}), 0);
        const QJsonArray secondOnly = QJsonDocument::fromJson(second.out).object().value("files").toArray();
        QCOMPARE(secondOnly.size(), 1);
        QCOMPARE(secondOnly.at(0), stats.value("files").toArray().at(1));

        // German locale for the text: a decimal comma.
        Cli text(m_settings, QStringLiteral("de_DE.UTF-8"));
        QCOMPARE(text.run({"archive", "stats", id}), 0);
        QVERIFY2(text.out.startsWith("Instrument LR-04711\n\nFile 1\nNumber:             3\nDate:               05.03.2006\n"),
                 text.out.constData());
        // 196.25 / 3 = 65.41666..., shown to three places with a comma: 65,417.
        QVERIFY2(text.out.contains("\nMean:               65,417\n"), text.out.constData());
        QVERIFY2(text.out.contains("\nFile 2\nNumber:             4\n"), text.out.constData());
        QVERIFY2(text.out.contains("\nMax at:             2006-03-06 13:02\n"), text.out.constData());
        // The first file's 120 s outside, shown as 2 min.
        QVERIFY2(text.out.contains("\nTime outside:       2 min\n"), text.out.constData());

        // 0 and a word are not a file's place: exit 1.
        for (const QString &file : {QStringLiteral("0"), QStringLiteral("two")}) {
            Cli wrong(m_settings);
            QCOMPARE(wrong.run({"archive", "stats", id, "--file", file}), 1);
            QVERIFY2(lastLine(wrong.err).contains("--file: '" + file.toLatin1() + "' is not a file's place"), wrong.err.constData());
        }
        Cli beyond(m_settings);
        // File 3 of two: exit 5, naming the count.
        QCOMPARE(beyond.run({"archive", "stats", id, "--file", "3"}), 5);
        QCOMPARE(lastLine(beyond.err), "lmrk-cli: download " + id.toLatin1() + " has 2 files: there is no file 3");
        Cli missing(m_settings);
        // An unknown download: exit 5.
        QCOMPARE(missing.run({"archive", "stats", "999"}), 5);
        QVERIFY(lastLine(missing.err).contains("the archive has no download 999"));
    }

    void quietShowsOnlyFailures_data()
    {
        QTest::addColumn<int>("hangUpAfter");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("stderrLines");
        QTest::newRow("done") << 0 << 0 << QStringList{};
        // A hang-up: exit 3, the transfer error and the closing line only.
        QTest::newRow("hang-up") << 5 << 3
                                 << QStringList{"Data transfer error: The COM port was lost",
                                                "lmrk-cli: the download was cut short (The COM port was lost"};
    }
    void quietShowsOnlyFailures()
    {
        QFETCH(int, hangUpAfter);
        QFETCH(int, exitCode);
        QFETCH(QStringList, stderrLines);
        SimulatedInstrument sim(faulty(kTwoFiles, false, hangUpAfter));
        Cli cli(m_settings);
        QCOMPARE(cli.run({"download", "--quiet", "--port", sim.devicePath(), "--report", path("report.txt")}), exitCode);
        const QStringList lines = QString::fromLocal8Bit(cli.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Exactly as many lines as expected, each starting with its text.
        QCOMPARE(lines.size(), stderrLines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(lines.at(i).startsWith(stderrLines.at(i)), qPrintable(lines.at(i)));
        // The report holds what came.
        QVERIFY(readFile(path(QStringLiteral("report.txt"))).startsWith("Loftmere Logged data\r\nLoftmere Datalog file nr:3"));
    }

    // Status lines carry instrument text: control characters are shown, never obeyed.
    void instrumentTextCannotSteerTheTerminal()
    {
        // An entry line carrying control bytes; "\x9b" "2J" is split so the hex escape ends after
        // its two digits.
        SimulatedInstrument sim(unpaced("Printing datalog with 2 entries\r\n"
                                        "Log File nr:0001\r\nLog started on 05.03.2006\r\n"
                                        "Entry  112:30 9\x1b]0;owned\x07\x9b" "2J\r\n"
                                        "Datalog ends\r\n"));
        Cli cli(m_settings);
        QCOMPARE(cli.run({"download", "-v", "--port", sim.devicePath()}), 0);
        // Each control byte shown as a \x escape within the line.
        QVERIFY2(cli.err.contains("Entry  112:30 9\\x1b]0;owned\\x07\\x9b2J\n"), cli.err.constData());
        // No raw escape byte or bell reaches standard error.
        QVERIFY(!cli.err.contains('\x1b'));
        QVERIFY(!cli.err.contains('\x07'));
    }

    void syncClock_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QByteArray>("replies"); // what comes once the three commands are in
        QTest::addColumn<QStringList>("options"); // {dev}: the instrument's
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QRegularExpression>("stderrIs");
        QTest::addColumn<int>("commandsSent");
        // The port line every run begins with.
        const QString portLine = QStringLiteral("Port: [^\\n]+, --port taken as a device path\\n");
        const QString answered = QStringLiteral("The LoftReader answered \"Date set \\d\\d:\\d\\d:\\d\\d\" and \"Time set "
                                                "\\d\\d:\\d\\d:\\d\\d\": its clock is set to ");
        // Answers: exit 0, one line saying the clock is set to a date and time.
        QTest::newRow("answers") << false << QByteArray() << QStringList{"--port", "{dev}"} << 0
                                 << QRegularExpression(QStringLiteral("\\A%1%2\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\n\\z")
                                                           .arg(portLine, answered))
                                 << 3;
        QTest::newRow("answers, -v shows the replies")
            << false << QByteArray() << QStringList{"-v", "--port", "{dev}"} << 0
            << QRegularExpression(QStringLiteral("\\A%1Date set \\d\\d:\\d\\d:\\d\\d\\nTime set \\d\\d:\\d\\d:\\d\\d\\n"
                                                 "%2[^\\n]+\\n\\z").arg(portLine, answered))
            << 3;
        // Quiet: nothing at all on standard error.
        QTest::newRow("answers, quiet") << false << QByteArray() << QStringList{"--port", "{dev}", "-q"} << 0
                                        << QRegularExpression(QStringLiteral("\\A\\z")) << 3;
        // Rows with silent true: the simulator sends nothing itself, and the test injects the
        // replies.
        QTest::newRow("answers \"?\" to both")
            << true << QByteArray("?\r\n?\r\n") << QStringList{"--port", "{dev}"} << 3
            << QRegularExpression(QStringLiteral("\\A%1lmrk-cli: the LoftReader answered \"\\?\" and \"\\?\", not the date and time sent: "
                                                 "its clock may not be set; check that the LoftReader is on [^\\n]+\\n\\z").arg(portLine))
            << 3;
        QTest::newRow("lines of an earlier listing")
            << true << QByteArray("Entry  712:30 98.5\r\nEntry  812:31 99.25\r\n") << QStringList{"--port", "{dev}"} << 3
            << QRegularExpression(QStringLiteral("\\A%1lmrk-cli: The LoftReader is still sending an earlier listing; [^\\n]+"
                                                 "\\(discarded: the reply \"Entry  712:30 98\\.5\"\\)\\n\\z").arg(portLine))
            << 3;
        // One reply of two: the message counts them.
        QTest::newRow("one reply") << true << QByteArray("Date set 01:01:00\r\n") << QStringList{"--port", "{dev}"} << 3
                                   << QRegularExpression(QStringLiteral("\\A%1lmrk-cli: the LoftReader did not answer on [^\\n]+ \\(1 of 2 "
                                                                        "replies came: \"Date set 01:01:00\"\\); check that it is "
                                                                        "on[^\\n]+\\n\\z").arg(portLine))
                                   << 3;
        QTest::newRow("silent") << true << QByteArray() << QStringList{"--port", "{dev}"} << 3
                                << QRegularExpression(QStringLiteral("\\A%1lmrk-cli: the LoftReader did not answer on [^\\n]+ \\(0 of 2 "
                                                                     "replies came\\); check that it is on[^\\n]+\\n\\z").arg(portLine))
                                << 3;
        // -v shows a timeout for each of the two replies.
        QTest::newRow("silent, -v shows the timeouts")
            << true << QByteArray() << QStringList{"-v", "--port", "{dev}"} << 3
            << QRegularExpression(QStringLiteral("\\A%1COM Timeout\\n\\nCOM Timeout\\n\\nlmrk-cli: the LoftReader did not answer[^\\n]+\\n\\z").arg(portLine))
            << 3;
        // A port that does not open: exit 2, no command sent.
        QTest::newRow("no such port") << false << QByteArray() << QStringList{"--port", "/dev/no-such-port"} << 2
                                      << QRegularExpression(QStringLiteral("\\A%1lmrk-cli: cannot open /dev/no-such-port; [^\\n]+\\n\\z").arg(portLine))
                                      << 0;
    }
    void syncClock()
    {
        QFETCH(bool, silent);
        QFETCH(QByteArray, replies);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QRegularExpression, stderrIs);
        QFETCH(int, commandsSent);
        // An empty listing: sync-clock asks for none.
        SimScenario scenario = unpaced({});
        scenario.silent = silent;
        SimulatedInstrument sim(scenario);
        options.replaceInStrings(QStringLiteral("{dev}"), sim.devicePath());
        Cli cli(m_settings);
        // The time before the start, for the clock check.
        const QDateTime before = QDateTime::currentDateTime();
        cli.start(QStringList{"sync-clock"} + options);
        // The replies go out the moment the last command is in, well within a read's time.
        if (!replies.isEmpty() && sim.waitForCommands(3, 10000))
            sim.inject(replies);
        // Ends the run after any injected replies.
        QCOMPARE(cli.finish(), exitCode);
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY2(stderrIs.match(QString::fromLocal8Bit(cli.err)).hasMatch(), cli.err.constData());
        QCOMPARE(cli.out, QByteArray());
        // Waits for the expected count, so a command still in transit is counted.
        sim.waitForCommands(commandsSent, 5000);
        const QList<QByteArray> commands = sim.commands();
        QCOMPARE(commands.size(), commandsSent);
        if (commandsSent == 0)
            return;
        // The third command follows date and time.
        QCOMPARE(commands.at(2), QByteArray("%TD"));
        // yy reads as a year of the 1900s, so 100 years are added to reach this century.
        const QDate date = QDate::fromString(QString::fromLatin1(commands.at(0)), QStringLiteral("'#DATE:'dd:MM:yy")).addYears(100);
        // Either day of the run is right, should the run cross midnight.
        QVERIFY2(date == before.date() || date == after.date(), commands.at(0).constData());
        const QTime time = QTime::fromString(QString::fromLatin1(commands.at(1)), QStringLiteral("'#TIME:'HH:mm:ss"));
        QVERIFY2(time.isValid(), commands.at(1).constData());
        // Checked only within one day; one second of slack below for the second the command was
        // built in.
        if (before.date() == after.date())
            QVERIFY2(time >= before.time().addSecs(-1) && time <= after.time(), commands.at(1).constData());
        // A run that set the clock says to what.
        if (exitCode == 0 && !options.contains(QStringLiteral("-q")))
            QVERIFY2(cli.err.contains(date.toString(Qt::ISODate).toLatin1() + ' ' + time.toString(Qt::ISODate).toLatin1()),
                     cli.err.constData());
    }

    // The closing line says what happened: a port another program holds is in use (its
    // lock file, or the device opened for exclusive use), not a cable to check; an answer
    // that came late is late, not missing.
    void closingLineNamesWhatHappened_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("held");       // another program holds the port
        QTest::addColumn<int>("answerDelay"); // ms before each answer
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("closing"); // {dev}: the instrument's
        const QString inUse = QStringLiteral("lmrk-cli: {dev} is in use by another program; end that program or wait until it "
                                             "lets the port go, then try again");
        // A serial port opened by this test holds the device.
        QTest::newRow("download, port in use") << "download" << true << 0 << 2 << inUse;
        QTest::newRow("sync-clock, port in use") << "sync-clock" << true << 0 << 2 << inUse;
        // Each answer 400 ms late: the serial reply arrives where the listing's announcement was
        // expected.
        QTest::newRow("download, the answer after 400 ms")
            << "download" << false << 400 << 3
            << "lmrk-cli: no listing came on {dev}: the LoftReader answered late: nothing came in time for \"%SER\", and "
               "\"LR-04711\" came after it, where the answer to \"=\" was expected";
    }
    void closingLineNamesWhatHappened()
    {
        QFETCH(QString, command);
        QFETCH(bool, held);
        QFETCH(int, answerDelay);
        QFETCH(int, exitCode);
        QFETCH(QString, closing);
        SimScenario scenario = unpaced(kTwoFiles);
        scenario.answerDelayMs = answerDelay;
        SimulatedInstrument sim(scenario);
        QSerialPort holder(sim.devicePath());
        // Opened only for rows that hold the port, and kept until the test ends.
        if (held)
            QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        Cli cli(m_settings);
        QStringList arguments{command, "--port", sim.devicePath()};
        // --no-archive, so a download row stores nothing.
        if (command == QLatin1String("download"))
            arguments << "--no-archive";
        QCOMPARE(cli.run(arguments), exitCode);
        // The whole closing line, with {dev} filled in.
        QCOMPARE(QString::fromLocal8Bit(lastLine(cli.err)), closing.replace(QStringLiteral("{dev}"), sim.devicePath()));
        // The advice never sends the user to the cable.
        QVERIFY2(!cli.err.contains("check the cable"), cli.err.constData());
    }

    // A disk that fills while a file is written: the run ends with the system's reason and
    // leaves no part of a file. A limit on the size of the files lmrk-cli may write stands
    // for the disk: a write takes what fits and the next one fails, as on a disk that fills.
    void aFillingDiskNamesItsReason_data()
    {
        QTest::addColumn<QStringList>("outputs"); // {file}: a file of the test's folder
        QTest::addColumn<int>("filesUpTo");       // bytes; 0: no limit
        QTest::addColumn<bool>("toFullDevice");   // standard output is /dev/full
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QString>("closing");
        // The system's text for EFBIG as strerror gives it here.
        const QString tooLarge = QStringLiteral("Cannot write {file}: ") + QString::fromLocal8Bit(strerror(EFBIG));
        // 16 KiB with 3 × 3000 entries: a CSV written in many pieces passes the limit part way.
        QTest::newRow("CSV in many pieces") << QStringList{"--csv", "{file}"} << 16384 << false << listing::datalog(3, 3000) << tooLarge;
        // 100 bytes: the report passes the limit in its first write.
        QTest::newRow("report in one piece") << QStringList{"--report", "{file}"} << 100 << false << kTwoFiles << tooLarge;
        QTest::newRow("saved file in one piece") << QStringList{"--save", "{file}"} << 100 << false << kTwoFiles << tooLarge;
        // /dev/full as standard output: ENOSPC.
        QTest::newRow("standard output on a full device") << QStringList{"--csv", "-"} << 0 << true << kTwoFiles
                                                          << "Cannot write standard output: " + QString::fromLocal8Bit(strerror(ENOSPC));
    }
    void aFillingDiskNamesItsReason()
    {
        QFETCH(QStringList, outputs);
        QFETCH(int, filesUpTo);
        QFETCH(bool, toFullDevice);
        QFETCH(QByteArray, listing);
        QFETCH(QString, closing);
        const QString file = path(QStringLiteral("out.txt"));
        outputs.replaceInStrings(QStringLiteral("{file}"), file);
        closing.replace(QStringLiteral("{file}"), file);
        SimulatedInstrument sim(unpaced(listing));
        Cli cli(m_settings);
        if (filesUpTo > 0) {
            // The limit in the child only, set before exec.
            cli.process.setChildProcessModifier([filesUpTo] {
                const rlimit limit{rlim_t(filesUpTo), rlim_t(filesUpTo)};
                setrlimit(RLIMIT_FSIZE, &limit);
                signal(SIGXFSZ, SIG_IGN); // a write beyond the limit fails instead of ending the program
            });
        }
        if (toFullDevice)
            cli.process.setStandardOutputFile(QStringLiteral("/dev/full"));
        // Exit 4 for every row.
        QCOMPARE(cli.run(QStringList{"download", "--no-archive", "--port", sim.devicePath()} + outputs), 4);
        QVERIFY2(cli.err.contains("lmrk-cli: " + closing.toLocal8Bit() + '\n'), cli.err.constData());
        QVERIFY2(!cli.err.contains("Unknown error"), cli.err.constData());
        // No part of the file is left.
        QVERIFY(!QFile::exists(file));
        // Nor any other file, such as a temporary one, in the test's folder.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList());
    }

    // A USB adapter with every text known beside a port the system knows nothing about.
    void portListing()
    {
        // A port with every field set.
        lmrk::ports::PortInfo usb;
        usb.portName = QStringLiteral("ttyUSB0");
        usb.systemLocation = QStringLiteral("/dev/ttyUSB0");
        usb.description = QStringLiteral("FT232R USB UART");
        usb.manufacturer = QStringLiteral("FTDI");
        usb.vendorId = QStringLiteral("0403");
        usb.productId = QStringLiteral("6001");
        usb.serialNumber = QStringLiteral("A50285BI");
        usb.byIdPath = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        // A port with only its name and device.
        lmrk::ports::PortInfo bare;
        bare.portName = QStringLiteral("ttyS0");
        bare.systemLocation = QStringLiteral("/dev/ttyS0");
        // The in-use column says yes where the port matches the given path, here by its by-id
        // path; empty fields show as "-".
        QCOMPARE(lmrk::cli::portsTable({usb, bare}, usb.byIdPath),
                 QStringLiteral("IN USE  DEVICE        DESCRIPTION      MAKER  USB ID     BY-ID PATH\n"
                                "yes     /dev/ttyUSB0  FT232R USB UART  FTDI   0403:6001  "
                                "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                                "        /dev/ttyS0    -                -      -          -\n"));
        // Given a device path, the bare port is the one in use.
        QVERIFY(lmrk::cli::portsTable({usb, bare}, QStringLiteral("/dev/ttyS0")).contains(QStringLiteral("\nyes     /dev/ttyS0 ")));
        // A path no port has: nothing in use.
        QVERIFY(!lmrk::cli::portsTable({usb, bare}, QStringLiteral("/dev/ttyS9")).contains(QStringLiteral("yes")));
        // JSON: empty fields become null, inUse a boolean.
        const QJsonDocument json = QJsonDocument::fromJson(lmrk::cli::portsJson({usb, bare}, usb.systemLocation));
        QCOMPARE(json, QJsonDocument::fromJson(R"([
            {"device": "/dev/ttyUSB0", "name": "ttyUSB0", "description": "FT232R USB UART", "manufacturer": "FTDI",
             "vendorId": "0403", "productId": "6001", "serialNumber": "A50285BI",
             "byIdPath": "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "inUse": true},
            {"device": "/dev/ttyS0", "name": "ttyS0", "description": null, "manufacturer": null,
             "vendorId": null, "productId": null, "serialNumber": null, "byIdPath": null, "inUse": false}])"));
        // No ports: an empty array, still with its line end.
        QCOMPARE(lmrk::cli::portsJson({}, usb.systemLocation).trimmed(), QByteArray("[\n]"));
    }

    // The program lists what port discovery finds on this machine, whatever that is.
    void portsCommand()
    {
        // The same discovery and port setting the program uses, here in this process.
        const QList<lmrk::ports::PortInfo> found = lmrk::ports::SystemPorts().available();
        const QString inUse = lmrk::link::loadPortSetting(lmrk::settings::UserSettings()).device;
        Cli json(m_settings);
        QCOMPARE(json.run({"ports", "--json"}), 0);
        // Byte for byte what portsJson gives here.
        QCOMPARE(json.out, lmrk::cli::portsJson(found, inUse));
        Cli table(m_settings);
        QCOMPARE(table.run({"ports"}), 0);
        // No ports: a message on standard error instead of a table.
        if (found.isEmpty())
            QCOMPARE(table.err, QByteArray("lmrk-cli: no serial ports were found; check the cable\n"));
        else
            QCOMPARE(QString::fromLocal8Bit(table.out), lmrk::cli::portsTable(found, inUse));
        Cli wrong(m_settings);
        QCOMPARE(wrong.run({"ports", "--jsn"}), 1);
        // A typo gets a suggestion.
        QCOMPARE(wrong.err, QByteArray("lmrk-cli: ports: no option --jsn; did you mean --json? (see 'lmrk-cli help ports')\n"));
    }

    // Help, typos and the options' rules: nothing reaches an instrument, and a usage error
    // is one closing line.
    void commandLineConventions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrIs"); // the whole of it, for a usage error
        // help rows: exit 0, the text on standard output, nothing on standard error.
        QTest::newRow("help") << QStringList{"help"} << 0 << "\n  archive list " << "";
        QTest::newRow("help download") << QStringList{"help", "download"} << 0 << "Usage: lmrk-cli download [options]" << "";
        QTest::newRow("help archive show") << QStringList{"help", "archive", "show"} << 0 << "Usage: lmrk-cli archive show ID"
                                           << "";
        QTest::newRow("help archive") << QStringList{"help", "archive"} << 0 << "\n  archive export " << "";
        QTest::newRow("archive --help") << QStringList{"archive", "--help"} << 0 << "\n  archive show " << "";
        // Typos get the nearest command; a word like no command gets none.
        QTest::newRow("help of a typo") << QStringList{"help", "sync-clok"} << 1 << ""
                                        << "lmrk-cli: no command 'sync-clok'; did you mean sync-clock? ('lmrk-cli help' lists the commands)\n";
        QTest::newRow("mistyped command") << QStringList{"dowload"} << 1 << ""
                                          << "lmrk-cli: no command 'dowload'; did you mean download? ('lmrk-cli help' lists the commands)\n";
        // The start of a command gets a suggestion as well.
        QTest::newRow("start of a command") << QStringList{"sync"} << 1 << ""
                                            << "lmrk-cli: no command 'sync'; did you mean sync-clock? ('lmrk-cli help' lists the commands)\n";
        QTest::newRow("nothing like a command") << QStringList{"upload"} << 1 << ""
                                                << "lmrk-cli: no command 'upload' ('lmrk-cli help' lists the commands)\n";
        QTest::newRow("mistyped archive command")
            << QStringList{"archive", "shwo", "1"} << 1 << ""
            << "lmrk-cli: archive: no command 'shwo'; did you mean show? ('lmrk-cli help archive' lists them)\n";
        QTest::newRow("mistyped option") << QStringList{"download", "--sve", "x.txt"} << 1 << ""
                                         << "lmrk-cli: download: no option --sve; did you mean --save? (see 'lmrk-cli help download')\n";
        QTest::newRow("mistyped global option") << QStringList{"--qiet", "download"} << 1 << ""
                                                << "lmrk-cli: no option --qiet; did you mean --quiet? ('lmrk-cli help' lists the options)\n";
        QTest::newRow("global option without its value") << QStringList{"-p"} << 1 << ""
                                                         << "lmrk-cli: Missing value after '-p' ('lmrk-cli help' lists the options)\n";
        // Repeated options are usage errors, even --port given before and after the command.
        QTest::newRow("repeated --save") << QStringList{"download", "--save", "a.txt", "--save", "b.txt"} << 1 << ""
                                         << "lmrk-cli: download: --save is given 2 times; give it once (see 'lmrk-cli help download')\n";
        QTest::newRow("--port before and after") << QStringList{"--port", "3", "download", "-p", "4"} << 1 << ""
                                                 << "lmrk-cli: download: --port is given 2 times; give it once (see 'lmrk-cli help download')\n";
        // -q and -v together are refused.
        QTest::newRow("quiet and verbose") << QStringList{"-q", "sync-clock", "-v"} << 1 << ""
                                           << "lmrk-cli: sync-clock: --quiet and --verbose ask for opposite things; give one (see 'lmrk-cli help sync-clock')\n";
        // 3.5 and COM3 are neither a number nor a path.
        QTest::newRow("--port 3.5") << QStringList{"download", "--port", "3.5"} << 1 << ""
                                    << "lmrk-cli: download: --port '3.5' is neither a COM port number (1 to 255) nor a device path "
                                       "(/dev/ttyUSB0, ./device) (see 'lmrk-cli help download')\n";
        QTest::newRow("--port COM3") << QStringList{"--port=COM3", "sync-clock"} << 1 << ""
                                     << "lmrk-cli: sync-clock: --port 'COM3' is neither a COM port number (1 to 255) nor a device "
                                        "path (/dev/ttyUSB0, ./device) (see 'lmrk-cli help sync-clock')\n";
        // -p0, the value joined to the short option, is read and refused as 0.
        QTest::newRow("--port 0") << QStringList{"-p0", "download"} << 1 << ""
                                  << "lmrk-cli: download: --port: \"0\" is not a COM port number. Enter a number from 1 to 255. "
                                     "(see 'lmrk-cli help download')\n";
        // A global option the command does not take is refused by that command.
        QTest::newRow("--port where no port is used") << QStringList{"--port", "3", "archive", "list"} << 1 << ""
                                                      << "lmrk-cli: archive list: no option --port (see 'lmrk-cli help archive list')\n";
    }
    void commandLineConventions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrIs);
        Cli cli(m_settings);
        QCOMPARE(cli.run(arguments), exitCode);
        QVERIFY2(QString::fromLocal8Bit(cli.out).contains(stdoutHas), cli.out.constData());
        QCOMPARE(QString::fromLocal8Bit(cli.err), stderrIs);
        // No row makes the archive.
        QVERIFY(!QFile::exists(lmrk::archive::defaultPath()));
    }

    // --port as a COM number (the settings map it to the device), as an absolute path and
    // as a path from the working folder; global options before the command or after it.
    void portFormsAndGlobalOptions_data()
    {
        QTest::addColumn<QStringList>("arguments"); // {dev}: the instrument, {link}: ./ a link to it
        QTest::addColumn<QString>("stderrHas");
        // COM3 maps to the simulator's device through the settings below.
        QTest::newRow("COM number") << QStringList{"download", "--port", "3"}
                                    << "Port: COM3 ({dev}), --port taken as a COM port number\n";
        QTest::newRow("COM number before the command") << QStringList{"-p", "3", "download"}
                                                       << "Port: COM3 ({dev}), --port taken as a COM port number\n";
        QTest::newRow("absolute path") << QStringList{"download", "--port={dev}"} << "Port: {dev}, --port taken as a device path\n";
        QTest::newRow("path from here, before the command") << QStringList{"--port", "{link}", "-v", "download"}
                                                             << "Port: {link}, --port taken as a device path\n";
        // No --port: the setting's COM3 is used.
        QTest::newRow("the setting") << QStringList{"download"} << "Port: COM3 ({dev}), from the setting in ";
        // --quiet: nothing on standard error at all.
        QTest::newRow("quiet before the command") << QStringList{"--quiet", "download", "--port", "3"} << "";
    }
    void portFormsAndGlobalOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, stderrHas);
        SimulatedInstrument sim(unpaced(kTwoFiles));
        QSettings settings(QStringLiteral("LMRK"), QStringLiteral("LMRK"));
        // The setting names COM3, and Ports/COM3 maps it to the simulator's device.
        settings.setValue(QStringLiteral("LMRK/COM"), QStringLiteral("3"));
        settings.setValue(QStringLiteral("Ports/COM3"), sim.devicePath());
        settings.sync();
        QFile::remove(path(QStringLiteral("instrument")));
        // ./instrument links to the device, for the relative path row.
        QVERIFY(QFile::link(sim.devicePath(), path(QStringLiteral("instrument"))));
        // A loop over one string, filling both placeholders.
        for (QString *text : {&stderrHas}) {
            text->replace(QStringLiteral("{dev}"), sim.devicePath());
            text->replace(QStringLiteral("{link}"), QStringLiteral("./instrument"));
        }
        arguments.replaceInStrings(QStringLiteral("{dev}"), sim.devicePath());
        arguments.replaceInStrings(QStringLiteral("{link}"), QStringLiteral("./instrument"));
        Cli cli(m_settings);
        // The working folder is the test's folder, where ./instrument lies.
        cli.process.setWorkingDirectory(m_dir.path());
        // Every row writes the report, so each must download.
        QCOMPARE(cli.run(arguments + QStringList{"--report", path("report.txt")}), 0);
        QCOMPARE(readFile(path(QStringLiteral("report.txt"))), kTwoFilesReport);
        if (stderrHas.isEmpty())
            QCOMPARE(cli.err, QByteArray());
        else
            QVERIFY2(cli.err.startsWith(stderrHas.toLocal8Bit()), cli.err.constData());
    }

    // The bash completion as bash runs it: `complete -p` names its function, and the
    // words it offers for a command line come from lmrk-cli over this test's archive and
    // the ports of this machine.
    void bashCompletion_data()
    {
        QTest::addColumn<QStringList>("words"); // the last is the word being completed; {id}: the archived download
        QTest::addColumn<QStringList>("offered"); // {ports}: every device and by-id path
        // An empty word: every command, in the completion's order.
        QTest::newRow("commands") << QStringList{""} << QStringList{"download", "watch", "sync-clock", "ports", "archive", "help"};
        QTest::newRow("start of a command") << QStringList{"sy"} << QStringList{"sync-clock"};
        QTest::newRow("archive commands after a global option") << QStringList{"-v", "archive", ""}
                                                               << QStringList{"list", "show", "export", "history", "report", "stats", "sync",
                                                                              "check", "delete", "restore", "purge", "limits", "grant", "audit", "sign"};
        QTest::newRow("help's commands") << QStringList{"help", "archive", "e"} << QStringList{"export"};
        QTest::newRow("global options") << QStringList{"--p"} << QStringList{"--port"};
        QTest::newRow("options of download after --port and its value")
            << QStringList{"--port", "3", "download", "--csv"} << QStringList{"--csv", "--csv-semicolon"};
        // archive show takes no --port: nothing offered.
        QTest::newRow("no --port for archive show") << QStringList{"archive", "show", "{id}", "--p"} << QStringList{};
        QTest::newRow("archive IDs") << QStringList{"archive", "show", ""} << QStringList{"{id}"};
        QTest::newRow("serials from the archive") << QStringList{"archive", "list", "--serial", ""} << QStringList{"LR-04711"};
        QTest::newRow("archive IDs after an option") << QStringList{"archive", "export", "--save", "x.txt", ""} << QStringList{"{id}"};
        // show takes one ID: nothing after it.
        QTest::newRow("only one ID") << QStringList{"archive", "show", "{id}", ""} << QStringList{};
        QTest::newRow("ports for --port") << QStringList{"download", "--port", ""} << QStringList{"{ports}"};
        // --save completes file names: the file made below.
        QTest::newRow("files for --save") << QStringList{"download", "--save", "{dir}/comp"} << QStringList{"{dir}/completion-file.txt"};
        QTest::newRow("instruments for --serial") << QStringList{"archive", "history", "--serial", ""} << QStringList{"{serial}"};
        QTest::newRow("meanings for --meaning") << QStringList{"archive", "sign", "{id}", "--meaning", "ap"} << QStringList{"approved"};
    }
    void bashCompletion()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, offered);
        SimulatedInstrument sim(unpaced(kTwoFiles));
        Cli download(m_settings);
        // One download stored, for IDs and serials.
        QCOMPARE(download.run({"download", "--quiet", "--port", sim.devicePath()}), 0);
        const QString id = QString::number(archivedDownloads().constFirst().id);
        // An empty file for the --save row to complete.
        QFile file(path(QStringLiteral("completion-file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QStringList ports;
        // Every device and its by-id path, where it has one, in discovery order.
        for (const lmrk::ports::PortInfo &port : lmrk::ports::SystemPorts().available())
            ports << port.systemLocation << (port.byIdPath.isEmpty() ? QStringList{} : QStringList{port.byIdPath});
        if (offered == QStringList{"{ports}"})
            offered = ports;
        offered.replaceInStrings(QStringLiteral("{id}"), id);
        offered.replaceInStrings(QStringLiteral("{serial}"), archivedDownloads().constFirst().record.serial);
        offered.replaceInStrings(QStringLiteral("{dir}"), m_dir.path());
        words.replaceInStrings(QStringLiteral("{id}"), id);
        words.replaceInStrings(QStringLiteral("{dir}"), m_dir.path());

        QCOMPARE(bashOffers(words), offered);
    }

    // Download IDs are offered in number order (1 2 ... 10 11, never 1 10 11 2), with
    // each one's instrument and start where the shell shows a description.
    void completionOffersIdsInNumberOrder()
    {
        lmrk::archive::Archive archive(lmrk::archive::ArchiveSettings::fromUserSettings());
        QStringList ids;
        QStringList described;
        const QDateTime started = QDateTime(QDate(2026, 12, 12), QTime(14, 3), Qt::UTC);
        // Eleven downloads, so IDs 10 and 11 would sort between 1 and 2 as text.
        for (int k = 1; k <= 11; ++k) {
            SampleDownload d = sampleDatalog(QStringLiteral("LR-%1").arg(k));
            d.addFile(1, QStringLiteral("05.03.2006"), 1, k);
            d.finish(started.addDays(-k)); // each started before the one stored before it
            ids << QString::number(archive.store(d.record, d.store));
            // Each ID, a tab, then the serial and its local start time to the minute.
            described << QStringLiteral("%1\tLR-%2, %3").arg(ids.constLast()).arg(k).arg(started.addDays(-k).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        }
        Cli complete(m_settings);
        // The hidden command the completion calls.
        QCOMPARE(complete.run({"__complete", "downloads"}), 0);
        QCOMPARE(QString::fromLocal8Bit(complete.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), described);
        // bash gets the IDs alone, in number order.
        QCOMPARE(bashOffers({"archive", "export", ""}), ids);
    }

    // The zsh completion, run by zsh with compadd, _describe and _files standing in for
    // the completion system: each prints what it was given (zsh itself then matches the
    // word typed so far).
    void zshCompletion_data()
    {
        QTest::addColumn<QStringList>("words"); // the last is the word being completed
        QTest::addColumn<QStringList>("offered"); // {id}: the archived download; {ports}: every device and by-id path
        QTest::newRow("commands") << QStringList{""} << QStringList{"download", "watch", "sync-clock", "ports", "archive", "help"};
        QTest::newRow("archive commands after a global option") << QStringList{"-q", "archive", ""}
                                                               << QStringList{"list", "show", "export", "history", "report", "stats", "sync",
                                                                              "check", "delete", "restore", "purge", "limits", "grant", "audit", "sign"};
        QTest::newRow("options of archive list") << QStringList{"archive", "list", "--"}
                                                 << QStringList{"--serial", "--deleted", "--json", "--local", "-v", "--verbose", "-q", "--quiet", "-h", "--help"};
        QTest::newRow("serials from the archive") << QStringList{"archive", "list", "--serial", ""} << QStringList{"LR-04711"};
        QTest::newRow("archive IDs with their titles") << QStringList{"archive", "export", ""} << QStringList{"{id}"};
        QTest::newRow("ports for --port") << QStringList{"-p", ""} << QStringList{"{ports}"};
        QTest::newRow("files for --csv") << QStringList{"download", "--csv", ""} << QStringList{"<files>"};
        QTest::newRow("instruments for --serial") << QStringList{"archive", "history", "--serial", ""} << QStringList{"{serial}"};
        QTest::newRow("meanings for --meaning") << QStringList{"archive", "sign", "{id}", "--meaning", ""}
                                                << QStringList{"reviewed", "approved", "rejected"};
    }
    void zshCompletion()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, offered);
        // zsh must be installed; otherwise the test fails naming it.
        const QString missing = missingTools({QStringLiteral("zsh")}, QStringLiteral("zsh"));
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        SimulatedInstrument sim(unpaced(kTwoFiles));
        Cli download(m_settings);
        QCOMPARE(download.run({"download", "--quiet", "--port", sim.devicePath()}), 0);
        const lmrk::archive::DownloadSummary archived = archivedDownloads().constFirst();
        QStringList ports;
        for (const lmrk::ports::PortInfo &port : lmrk::ports::SystemPorts().available())
            ports << port.systemLocation << (port.byIdPath.isEmpty() ? QStringList{} : QStringList{port.byIdPath});
        if (offered == QStringList{"{ports}"})
            offered = ports;
        // zsh shows each ID with its title after a colon: serial and local start time.
        offered.replaceInStrings(QStringLiteral("{id}"),
                                 QStringLiteral("%1:LR-04711, %2")
                                     .arg(archived.id)
                                     .arg(archived.record.startedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        offered.replaceInStrings(QStringLiteral("{serial}"), archived.record.serial);

        // compadd prints the array its last argument names; _describe skips its options and prints
        // the array its second argument names; _files prints a marker.
        QString script = QStringLiteral("compadd() { shift $(( $# - 1 )); print -l -- ${(P)1}; }\n"
                                        "_describe() { while [[ $1 == -* ]]; do shift; done; print -l -- ${(P)2}; }\n"
                                        "_files() { print -- '<files>'; }\n"
                                        "source '%1' >/dev/null 2>&1\n"
                                        "(( $+functions[_lmrk-cli] )) || exit 9\n"
                                        "words=('%2'")
                             .arg(QStringLiteral(LMRK_ZSH_COMPLETION), QStringLiteral(LMRK_CLI_PROGRAM));
        // Each word single-quoted, after the program.
        for (const QString &word : words)
            script += QStringLiteral(" '%1'").arg(word);
        // zsh arrays count from 1 and words[1] is the program, so CURRENT = words.size() + 1 is
        // the last word; PREFIX is set to it, as zsh does.
        script += QStringLiteral(")\nCURRENT=%1\nPREFIX=$words[CURRENT]\n_lmrk-cli\n").arg(words.size() + 1);
        Cli zsh(m_settings);
        // -f: no startup files, so only the script defines functions.
        zsh.process.start(QStringLiteral("zsh"), {QStringLiteral("-f"), QStringLiteral("-c"), script});
        QCOMPARE(zsh.finish(), 0);
        // No error from the completion or the stubs.
        QVERIFY2(zsh.err.isEmpty(), zsh.err.constData());
        QCOMPARE(QString::fromLocal8Bit(zsh.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), offered);
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("stdoutHas");
        // Each row: exit 0, the text on standard output, nothing on standard error.
        QTest::newRow("--version") << QStringList{"--version"} << QStringLiteral("lmrk-cli 1.0.24\n");
        QTest::newRow("--help") << QStringList{"--help"} << QStringLiteral("  sync-clock ");
        QTest::newRow("download --help") << QStringList{"download", "--help"} << QStringLiteral("  --save FILE ");
        QTest::newRow("sync-clock -h") << QStringList{"sync-clock", "-h"} << QStringLiteral("  -p, --port N|PATH ");
    }
    void helpAndVersion()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, stdoutHas);
        Cli cli(m_settings);
        QCOMPARE(cli.run(arguments), 0);
        QVERIFY2(QString::fromLocal8Bit(cli.out).contains(stdoutHas), cli.out.constData());
        QVERIFY(cli.err.isEmpty());
    }
};

// Supplies main(), which makes the application object and runs every private slot.
QTEST_MAIN(CliTest)
#include "tst_cli.moc"
