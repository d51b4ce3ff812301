/*
 * Builds the byte listings that the simulated instrument sends in answer to "=", and cuts a
 * listing into the lines it is sent as. A datalog is a count line, then for each file a numbered
 * header and a date line followed by its entries, then a closing line; the small helpers here
 * format those lines with fixed-width, zero- or space-padded fields. A debug listing repeats five
 * TAB-separated lines per record. Line ends can be swapped afterwards, and lines() splits on CR
 * LF, lone CR or lone LF.
 */
#include "Listing.h"

namespace listing {

namespace {

QByteArray fileHeader(int number)
{
    // For 7 this gives "Log File nr:0007"; numbers above 9999 keep all their digits, since
    // rightJustified only pads.
    return "Log File nr:" + QByteArray::number(number).rightJustified(4, '0') + "\r\n";
}

QByteArray dateLine(int file)
{
    // With day limited to 1..28, every day/month pair is a real date; file 13 gives day 14, month
    // 2, so "14.02".
    const int day = 1 + file % 28;
    const int month = 1 + file % 12;
    return "Log started on " + QByteArray::number(day).rightJustified(2, '0') + '.'
        + QByteArray::number(month).rightJustified(2, '0') + ".2006\r\n";
}

QByteArray entryLine(int nr, int minuteOfDay, const QByteArray &reading)
{
    const QByteArray stamp = QByteArray::number(minuteOfDay / 60 % 24).rightJustified(2, '0') + ':'
        + QByteArray::number(minuteOfDay % 60).rightJustified(2, '0');
    // The number wraps at 1000 and is padded to three places with no space before the time; nr 5
    // at minute 485 gives "Entry  508:05 " and then the reading.
    return "Entry" + QByteArray::number(nr % 1000).rightJustified(3, ' ') + stamp + ' ' + reading + "\r\n";
}

} // namespace

QByteArray datalog(const DatalogOptions &options)
{
    QByteArray body;
    int counted = 0;
    for (int f = 1; f <= options.files; ++f) {
        body += fileHeader(f) + dateLine(f);
        ++counted;
        for (int e = 1; e <= options.entriesPerFile; ++e) {
            // Readings stay between 90.0 and 99.9; file 1, entry 2 gives (14 + 3) % 100 / 10.0 =
            // 1.7, so "91.7".
            const QByteArray reading = (options.outOfRange && f == 1 && e == 2)
                ? QByteArray("1E39")
                : QByteArray::number(90 + (e * 7 + f * 3) % 100 / 10.0, 'f', 1);
            // Entry e is stamped 08:00 plus e minutes, so entries of every file start at 08:01.
            body += entryLine(e, 8 * 60 + e, reading);
            ++counted;
            // This needs at least one file with at least one entry; the two extra lines are
            // counted like entries.
            if (options.garbage && f == 1 && e == 1) {
                body += "\x01\x7f~#%garbage\xff\r\n";
                body += QByteArray(400, 'X') + "\r\n";
                counted += 2;
            }
        }
    }
    // The announced count covers file headers, entries and any garbage lines, but not date lines;
    // datalog(2, 3) announces 2 + 6 = 8.
    return "Printing datalog with " + QByteArray::number(counted) + " entries\r\n" + body + "Datalog ends\r\n";
}

QByteArray datalog(int files, int entriesPerFile)
{
    DatalogOptions options;
    options.files = files;
    options.entriesPerFile = entriesPerFile;
    return datalog(options);
}

QByteArray debug(int records)
{
    QByteArray out = "Printing debug data with " + QByteArray::number(records) + " entries\r\n";
    for (int r = 0; r < records; ++r) {
        const QByteArray n = QByteArray::number(r);
        out += "B\t1" + n + "\t2" + n + "\t3" + n + "\t4" + n + "\t5" + n + "\t\r\n";
        out += "S\t-1\t-2\t-3\t-4\t-" + n + "\t\r\n";
        out += "X\t0.5\t1.25\t2e3\t" + n + ".75\t\r\n";
        out += "Ar\t10.5\t-0.25\t3\t" + n + "\t\r\n";
        out += "AR\t" + n + "9.5\r\n";
    }
    return out;
}

QByteArray withLineEnds(const QByteArray &listing, const QByteArray &lineEnd)
{
    QByteArray out = listing;
    return out.replace("\r\n", lineEnd);
}

QList<QByteArray> lines(const QByteArray &listing)
{
    QList<QByteArray> out;
    qsizetype start = 0;
    while (start < listing.size()) {
        qsizetype end = start;
        while (end < listing.size() && listing.at(end) != '\n' && listing.at(end) != '\r')
            ++end;
        // A CR directly followed by LF ends one line, so "a\r\nb\rc\nd" yields "a\r\n", "b\r",
        // "c\n" and "d".
        if (end < listing.size() && listing.at(end) == '\r' && end + 1 < listing.size() && listing.at(end + 1) == '\n')
            ++end;
        // Clamping keeps a last line with no line end, without reading past the data; empty input
        // gives an empty list.
        end = qMin(end + 1, listing.size());
        out << listing.mid(start, end - start);
        start = end;
    }
    return out;
}

} // namespace listing
