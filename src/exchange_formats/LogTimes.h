#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

namespace lmrk::exchange_formats {

// A file's date as the instrument writes it: two-digit day, two-digit month and a
// four-digit year, day first, split by one separator character (the same twice, not a
// digit), then nothing but spaces. Anything else, or no such day, gives no date.
std::optional<QDate> loggedDate(const QString &loggedOn);

// An entry's stamp: hh:mm (00-23, 00-59), then nothing but spaces; otherwise no time.
std::optional<QTime> stampTime(const QString &stamp);

// The local date and time of one entry.
struct EntryTime
{
    QDate date;
    QTime time;
};

// Gives the entries of one file their local date and time, in order: a stamp earlier than
// the last readable stamp before it in the file is on the next day. An entry gets no time
// when the file has no date or its stamp cannot be read.
class EntryClock
{
public:
    explicit EntryClock(std::optional<QDate> fileDate) : m_date(fileDate) {}

    std::optional<EntryTime> next(const QString &stamp);

private:
    std::optional<QDate> m_date;
    std::optional<QTime> m_last;
};

// Local dates and times as ms since the epoch. A day whose UTC offset does not change is
// converted once: converting every entry on its own would cost more than using it.
class LocalMsecs
{
public:
    qint64 of(QDate date, QTime time);

private:
    QDate m_day;
    qint64 m_midnight = 0;
    bool m_uniform = false;
};

// The text from the start up to its last character that is not a space: what a
// fixed-width field held before it was padded.
QString withoutPadding(const QString &field);

} // namespace lmrk::exchange_formats
