/*
 * Reference measures for the download figures. rawCapture opens the device raw at 9600 baud and
 * can first wait until the line is quiet. It then sends the listing request and copies bytes to a
 * file until the end marker. emitAgainstCaptures prints the captures and the download's ratios to
 * them. lineTimeOfFiveFiles gives the transfer time of the five-file listing at ten bits a byte.
 */
#include "DownloadReferences.h"

#include "BenchFailure.h"
#include "Figures.h"
#include "Listing.h"
#include "link/LineTimes.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace lmrk::bench {

namespace {

// An open descriptor, closed however the capture ends.
class Descriptor
{
public:
    explicit Descriptor(int fd) : value(fd) {}
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    const int value;
};

} // namespace

double rawCapture(const QString &device, const QString &file, int quietMs)
{
    // O_NOCTTY keeps the device from becoming a controlling terminal. The Descriptor closes it
    // however the capture ends, including when fail throws.
    const Descriptor line(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY));
    const int fd = line.value;
    if (fd < 0)
        fail(QStringLiteral("cannot open %1").arg(device));
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
    // Discards input received before the capture, such as the tail of an earlier listing.
    tcflush(fd, TCIFLUSH);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write %1").arg(file));
    QElapsedTimer timer;
    // The timer starts before the quiet wait, so the wait counts in the capture's time.
    timer.start();
    char buffer[65536];
    // Each byte read restarts a full quietMs wait; the loop ends only when a poll times out. With
    // quietMs 0 it is skipped.
    for (pollfd in{fd, POLLIN, 0}; quietMs > 0 && poll(&in, 1, quietMs) > 0;) {
        if (::read(fd, buffer, sizeof buffer) <= 0)
            fail(QStringLiteral("the raw capture failed"));
    }
    if (::write(fd, "=\r\n", 3) != 3)
        fail(QStringLiteral("cannot write to %1").arg(device));
    QByteArray tail;
    while (!tail.endsWith("Datalog ends\r\n")) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 5000) <= 0)
            fail(QStringLiteral("the raw capture stalled"));
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            fail(QStringLiteral("the raw capture failed"));
        out.write(buffer, got);
        // Sixteen bytes hold the 14-byte end marker even when it spans two reads.
        tail = (tail + QByteArray(buffer, got)).right(16);
    }
    return timer.nsecsElapsed() / 1e9;
}

void emitAgainstCaptures(const QString &what, const QString &medians, double wall, double raw, double rawQuiet)
{
    emitFigure({what + QStringLiteral(": raw capture of the same bytes") + medians, raw, QStringLiteral("s"), QString(), true});
    emitFigure({what + QStringLiteral(": raw capture after the quiet line check") + medians, rawQuiet, QStringLiteral("s"),
                QString(), true});
    emitFigure({what + QStringLiteral(": wall time / raw capture"), wall / raw, QStringLiteral("x"), QString(), true});
    // Only the ratio to the quiet capture carries a target, at most 1.5.
    const double ratio = wall / rawQuiet;
    emitFigure({what + QStringLiteral(": wall time / raw capture after the quiet line check"), ratio, QStringLiteral("x"),
                QStringLiteral("<= 1.5"), ratio <= 1.5});
}

LineTime lineTimeOfFiveFiles()
{
    const qsizetype bytes = QByteArray("LR-04711\r\n").size() + listing::datalog(5, 99).size();
    // Ten bits per byte at 9600 baud, e.g. 9600 bytes take 10 s; the quiet wait is then added in
    // seconds.
    const double bytesTime = bytes * 10.0 / 9600.0;
    return {bytesTime, bytesTime + link::LineTimes().quiet.count() / 1000.0};
}

} // namespace lmrk::bench
