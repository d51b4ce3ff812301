#pragma once

#include <QByteArray>
#include <QList>

// Listings as the LoftReader prints them, CR LF after every line.
namespace listing {

struct DatalogOptions
{
    int files = 2;
    int entriesPerFile = 3;
    bool garbage = false;    // a line of noise and an overlong line inside the first file
    bool outOfRange = false; // one entry whose reading does not fit single precision
};

// "Printing datalog with N entries", N file headers and entries, "Datalog ends".
QByteArray datalog(const DatalogOptions &options);

// The same for `files` files of `entriesPerFile` entries each, without faults.
QByteArray datalog(int files, int entriesPerFile);

// "Printing debug data with N entries" and N records of five TAB-separated lines.
QByteArray debug(int records);

// The same listing with every CR LF replaced by `lineEnd`.
QByteArray withLineEnds(const QByteArray &listing, const QByteArray &lineEnd);

// The listing cut into lines, each with its own line end.
QList<QByteArray> lines(const QByteArray &listing);

} // namespace listing
