/*
 * Parses the fixed-width dates and stamps an instrument writes and turns entries into local times.
 * loggedDate and stampTime check each character position. EntryClock carries a file's date across
 * midnight as stamps arrive in order. LocalMsecs caches one day's midnight so that most entries
 * need only an addition. withoutPadding strips the trailing spaces of a fixed-width field.
 */
#include "LogTimes.h"

#include <QDateTime>

namespace lmrk::exchange_formats {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The number in `count` digits from `at`, or -1 when one of them is no digit.
int digits(const QString &text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        if (!isDigit(text.at(i)))
            return -1;
        // Subtracting the code of '0' gives the digit's value: "07" gives 0 * 10 + 7 = 7.
        value = value * 10 + (text.at(i).unicode() - u'0');
    }
    return value;
}

bool onlySpacesFrom(const QString &text, qsizetype at)
{
    for (qsizetype i = at; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char(' '))
            return false;
    }
    return true;
}

} // namespace

std::optional<QDate> loggedDate(const QString &loggedOn)
{
    // The positions are fixed: day at 0-1, month at 3-4, year at 6-9, and only spaces from 10
    // onwards.
    if (loggedOn.size() < 10 || !onlySpacesFrom(loggedOn, 10))
        return std::nullopt;
    const QChar separator = loggedOn.at(2);
    // Without the digit test, a run of ten digits would pass with a digit as its separator.
    if (isDigit(separator) || loggedOn.at(5) != separator)
        return std::nullopt;
    const int day = digits(loggedOn, 0, 2);
    const int month = digits(loggedOn, 3, 2);
    const int year = digits(loggedOn, 6, 4);
    // QDate::isValid rejects month 0 or 13 and a day beyond the month's length, such as 31 in a
    // 30-day month.
    if (day < 0 || month < 0 || year < 0 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

std::optional<QTime> stampTime(const QString &stamp)
{
    if (stamp.size() < 5 || stamp.at(2) != QLatin1Char(':') || !onlySpacesFrom(stamp, 5))
        return std::nullopt;
    const int hour = digits(stamp, 0, 2);
    const int minute = digits(stamp, 3, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    // Valid by the checks above; every entry of a log is timed, so QTime's own checks are spared.
    return QTime::fromMSecsSinceStartOfDay((hour * 60 + minute) * 60 * 1000);
}

std::optional<EntryTime> EntryClock::next(const QString &stamp)
{
    const std::optional<QTime> time = stampTime(stamp);
    if (!time)
        return std::nullopt;
    // A stamp earlier than the previous readable one means midnight has passed: 23:50 then 00:10
    // puts 00:10 on the next day. Unreadable stamps return above and leave m_last as it was.
    if (m_date && m_last && *time < *m_last)
        m_date = m_date->addDays(1);
    m_last = time;
    // m_last is kept up even without a date, but no entry gets a time then.
    if (!m_date)
        return std::nullopt;
    return EntryTime{*m_date, *time};
}

qint64 LocalMsecs::of(QDate date, QTime time)
{
    // The conversion of midnight is redone only when the date changes, so a run of entries on one
    // day pays for it once.
    if (date != m_day) {
        m_day = date;
        const QDateTime start(date, QTime(0, 0));
        m_midnight = start.toMSecsSinceEpoch();
        // The shortcut is used only when midnight exists on that day and the UTC offset at
        // midnight equals the one at 23:59:59. A day with a clock change fails this test, and each
        // of its times is converted on its own.
        m_uniform = start.isValid() && start.time() == QTime(0, 0)
            && start.offsetFromUtc() == QDateTime(date, QTime(23, 59, 59)).offsetFromUtc();
    }
    return m_uniform ? m_midnight + time.msecsSinceStartOfDay() : QDateTime(date, time).toMSecsSinceEpoch();
}

QString withoutPadding(const QString &field)
{
    qsizetype end = field.size();
    // Only spaces are stripped; other trailing whitespace stays.
    while (end > 0 && field.at(end - 1) == QLatin1Char(' '))
        --end;
    return field.left(end);
}

} // namespace lmrk::exchange_formats
