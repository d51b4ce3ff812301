#pragma once

#include "store/LogStore.h"

#include <QByteArray>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace lmrk::archive {

// Instrument text as its bytes. Bound values are never null: an empty text is stored
// as an empty one, not as SQL NULL.
QByteArray bytes(const QString &text);

// Instrument text back from its stored bytes.
QString fromBytes(const QVariant &value);

// A fixed-width field of instrument text as stored: its bytes without the spaces that
// pad it (the field pads them back when it is read).
QByteArray fieldBytes(const QString &text);

// One file of a download as it is stored, with what makes it the same file again: the
// instrument's serial number, the file's number, its date text and every entry (hashed
// in a fixed byte order, an unreadable reading as NaN). `file` must outlive it.
struct StoredFile
{
    StoredFile(const QByteArray &serial, int slotInStore, const store::LogFile &logFile);

    int slot;
    const store::LogFile &file;
    QByteArray loggedOn;
    QList<QByteArray> stamps; // entry j's stamp at j - 1
    QString hash;
};

// Fills `entry` from a row of the entries table whose nr, stamp and reading stand in
// the columns `first`, `first + 1` and `first + 2`; a NaN reading is unreadable.
void readEntry(const QSqlQuery &row, int first, store::LogEntry &entry);

} // namespace lmrk::archive
