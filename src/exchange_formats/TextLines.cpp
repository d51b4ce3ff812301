#include "TextLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QSaveFile>
#include <QUuid>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <string>
#include <unistd.h>

namespace lmrk::exchange_formats {

text::Failure atLine(qint64 line, const QString &why)
{
    return text::Failure(QStringLiteral("line %1: %2").arg(line).arg(why));
}

void writeReplacing(const QString &path, const std::function<void(QIODevice &)> &write)
{
    QSaveFile file(path);
    // A writable file in a folder the user may not write to cannot be replaced by a new
    // one; it is then written in place.
    file.setDirectWriteFallback(true);
    try {
        // Unbuffered: the writers gather their own pieces, and a write that the disk
        // refuses while the file closes would be lost without a word.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw text::Failure(file.errorString());
        write(file);
        if (!file.commit())
            throw text::Failure(file.errorString());
    } catch (const text::Failure &failure) {
        throw text::Failure(QStringLiteral("Cannot write %1: %2").arg(path, failure.message()));
    }
}

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reasons a new file cannot be written that do not pass by themselves: someone must
// change a right, the folder or the name.
bool lastingReason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENAMETOOLONG:
    case ENOTDIR:
    case EISDIR:
    case EINVAL:
    case EILSEQ:
        return true;
    default:
        return false;
    }
}

NewFileFailure systemFailure(int error)
{
    return NewFileFailure(systemReason(error), lastingReason(error));
}

// Gives `from` the name `to` unless a file has it; false when one has. Where the file
// system cannot refuse in one step (no renameat2 flag), a hard link does it.
bool renameUnlessTaken(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        if (errno == EEXIST)
            return false;
        throw systemFailure(errno);
    }
    if (::link(from.constData(), to.constData()) != 0) {
        if (errno == EEXIST)
            return false;
        throw systemFailure(errno);
    }
    ::unlink(from.constData());
    return true;
}

// `name` shortened, a character at a time, until it and `tail` fit the folder's longest
// file name; unchanged where they fit.
QString fittedName(const QString &folder, QString name, const QString &tail)
{
    const long longest = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    const qsizetype limit = longest > 0 ? qsizetype(longest) : 255;
    while (name.size() > 1 && QFile::encodeName(name + tail).size() > limit)
        name.chop(name.at(name.size() - 1).isLowSurrogate() && name.size() > 2 ? 2 : 1);
    return name;
}

void writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw systemFailure(written < 0 ? errno : ENOSPC);
        bytes = bytes.sliced(written);
    }
}

} // namespace

NewFileFailure::NewFileFailure(QString message, bool lasting) : text::Failure(std::move(message)), m_lasting(lasting) {}

QString writeNewFile(const QString &folder, const QString &name, const QString &suffix, const QByteArray &bytes)
{
    const QFileInfo where(folder);
    if (!where.exists())
        throw NewFileFailure(QStringLiteral("Cannot write in %1: the folder does not exist").arg(folder), false);
    if (!where.isDir())
        throw NewFileFailure(QStringLiteral("Cannot write in %1: it is a file, not a folder").arg(folder), true);
    const QByteArray aside = QFile::encodeName(QStringLiteral("%1/%2%3%4").arg(folder, kPartPrefix, QUuid::createUuid().toString(QUuid::Id128), kPartSuffix));
    int fd = -1;
    try {
        fd = ::open(aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            throw systemFailure(errno);
        // Locked while it is written: removeStaleParts() leaves it alone. A file system
        // without locks (removeStaleParts() leaves every file there) still takes the file.
        ::flock(fd, LOCK_EX | LOCK_NB);
        writeAll(fd, bytes);
        if (::fsync(fd) != 0)
            throw systemFailure(errno);
        for (int n = 1;; ++n) {
            const QString tail = (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + suffix;
            const QString path = folder + QLatin1Char('/') + fittedName(folder, name, tail) + tail;
            if (renameUnlessTaken(aside, QFile::encodeName(path))) {
                ::close(fd);
                return path;
            }
        }
    } catch (const text::Failure &failure) {
        const auto *written = dynamic_cast<const NewFileFailure *>(&failure);
        if (fd >= 0) {
            ::unlink(aside.constData());
            ::close(fd);
        }
        throw NewFileFailure(QStringLiteral("Cannot write in %1: %2").arg(folder, failure.message()), written != nullptr && written->lasting());
    }
}

int removeStaleParts(const QString &folder)
{
    const QDir dir(folder);
    int removed = 0;
    for (const QString &entry : dir.entryList({kPartPrefix + QLatin1Char('*') + kPartSuffix}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray path = QFile::encodeName(dir.filePath(entry));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // No program writes it any more when its lock can be taken.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

void writeWhole(QIODevice &out, QByteArrayView bytes)
{
    // A disk that fills takes part of a write without a reason; the next write says why.
    while (!bytes.isEmpty()) {
        const qint64 written = out.write(bytes.data(), bytes.size());
        if (written <= 0)
            throw text::Failure(out.errorString());
        bytes = bytes.sliced(written);
    }
}

void writeReport(QIODevice &out, const QString &report)
{
    writeWhole(out, report.toLatin1());
}

std::optional<qint16> wholeNumber(QByteArrayView text)
{
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.isEmpty() || error != std::errc() || stop != end || value < -32768 || value > 32767)
        return std::nullopt;
    return qint16(value);
}

std::optional<float> readingValue(QByteArrayView text, QByteArrayView localePoint)
{
    std::string number;
    qsizetype i = 0;
    const auto digitsAt = [&] {
        const qsizetype start = i;
        while (i < text.size() && isDigit(text[i]))
            number += text[i++];
        return i > start;
    };
    if (i < text.size() && text[i] == '-')
        number += text[i++];
    if (!digitsAt())
        return std::nullopt;
    if (i < text.size() && (text[i] == '.' || text[i] == ',' || (!localePoint.isEmpty() && text.sliced(i).startsWith(localePoint)))) {
        i += (text[i] == '.' || text[i] == ',') ? 1 : localePoint.size();
        number += '.';
        if (!digitsAt())
            return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        number += text[i++];
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            number += text[i++];
        if (!digitsAt())
            return std::nullopt;
    }
    float value = 0;
    const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (i != text.size() || error != std::errc() || stop != number.data() + number.size())
        return std::nullopt;
    return value;
}

void LineWriter::write(QByteArrayView bytes)
{
    writeWhole(m_device, bytes);
}

void LineWriter::flush()
{
    write(QByteArrayView(m_bytes.get(), m_used));
    m_used = 0;
}

void LineWriter::appendLarge(QByteArrayView bytes)
{
    flush();
    if (bytes.size() > kCapacity) {
        write(bytes);
        return;
    }
    std::memcpy(m_bytes.get(), bytes.data(), size_t(bytes.size()));
    m_used = bytes.size();
}

bool LineReader::next(QByteArrayView &line)
{
    const qint64 got = m_in.readLine(m_buffer.data(), qint64(m_buffer.size()));
    if (got < 0 && !m_in.atEnd())
        throw atLine(m_number + 1, QStringLiteral("the file cannot be read: ") + m_in.errorString());
    if (got <= 0)
        return false;
    ++m_number;
    m_endedByLf = m_buffer[size_t(got) - 1] == '\n';
    const qint64 length = m_endedByLf ? got - 1 : got;
    if (length > qint64(m_buffer.size()) - 2)
        throw atLine(m_number, m_tooLong);
    line = QByteArrayView(m_buffer.data(), length);
    return true;
}

void MemoryGuard::take(qint64 bytes, qint64 line)
{
    m_used += bytes;
    if (m_used > m_available) {
        throw atLine(line, QStringLiteral("the file is too large to open: its logs need more than the %1 of memory "
                                          "that are available")
                               .arg(QLocale::c().formattedDataSize(m_available, 1, QLocale::DataSizeTraditionalFormat)));
    }
}

} // namespace lmrk::exchange_formats
