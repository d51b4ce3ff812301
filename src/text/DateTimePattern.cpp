#include "DateTimePattern.h"

#include <QRegularExpression>

namespace text {

QString timeSeparator(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    qsizetype i = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (i < 0)
        return QStringLiteral(":");
    while (i < format.size() && (format.at(i) == QLatin1Char('h') || format.at(i) == QLatin1Char('H')))
        ++i;
    const qsizetype start = i;
    while (i < format.size() && format.at(i) != QLatin1Char('m'))
        ++i;
    QString separator = format.mid(start, i - start);
    separator.remove(QLatin1Char('\''));
    return separator.isEmpty() || i == format.size() ? QStringLiteral(":") : separator;
}

QString formatPattern(const QDateTime &when, const QString &pattern, const QString &separator)
{
    const QDate date = when.date();
    const QTime time = when.time();
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };

    QString result;
    for (qsizetype i = 0; i < pattern.size();) {
        const QStringView rest = QStringView(pattern).mid(i);
        if (rest.startsWith(u"YYYY")) {
            result += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
            i += 4;
        } else if (rest.startsWith(u"YY")) {
            result += two(date.year() % 100);
            i += 2;
        } else if (rest.startsWith(u"DD")) {
            result += two(date.day());
            i += 2;
        } else if (rest.startsWith(u"MM")) {
            result += two(date.month());
            i += 2;
        } else if (rest.startsWith(u"hh")) {
            result += two(time.hour());
            i += 2;
        } else if (rest.startsWith(u"mm")) {
            result += two(time.minute());
            i += 2;
        } else if (rest.startsWith(u"ss")) {
            result += two(time.second());
            i += 2;
        } else if (rest.front() == QLatin1Char(':')) {
            result += separator;
            ++i;
        } else {
            result += rest.front();
            ++i;
        }
    }
    return result;
}

} // namespace text
