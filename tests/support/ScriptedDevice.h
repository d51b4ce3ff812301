#pragma once

#include "Listing.h"

#include <QIODevice>
#include <QList>
#include <QTimer>

#include <memory>

// One command the device expects and what it answers.
struct ScriptedAnswer
{
    QByteArray command;       // without its CR LF
    QList<QByteArray> pieces; // written one after the other, each in an event of its own
    int delayMs = 0;          // before the first piece
    bool never = false;       // nothing comes for it
    bool unplugAfter = false; // the device goes once the last piece is written
};

// A device for exchange tests: it answers each command written to it (a line ended by a
// CR) with what its script says for it, in the script's order, at once or after a delay
// in milliseconds, or never. A command the script does not expect next gets no answer
// and is kept for the test to see. It can be unplugged: it then ends its input, as a
// vanished serial device does, with the given reason as its error.
class ScriptedDevice : public QIODevice
{
public:
    explicit ScriptedDevice(QList<ScriptedAnswer> script, QByteArray waitingAtOpen = {})
        : m_script(std::move(script)), m_waiting(std::move(waitingAtOpen))
    {
    }

    // An instrument that answers "%SER" with `serial` and "=" with `listing`, one line
    // per piece.
    static QList<ScriptedAnswer> instrument(const QByteArray &serial, const QByteArray &listing)
    {
        return {{"%SER", {serial + "\r\n"}}, {"=", listing::lines(listing)}};
    }

    // Every command written so far, without its line end.
    const QList<QByteArray> &commands() const { return m_commands; }
    // The answers of the script not yet asked for.
    qsizetype answersLeft() const { return m_script.size() - m_next; }

    // Bytes that arrive now, outside the script.
    void inject(const QByteArray &bytes) { arrive(bytes); }

    void unplug(const QString &reason)
    {
        setErrorString(reason);
        emit readChannelFinished();
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_waiting.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin<qint64>(maxSize, m_waiting.size());
        std::copy_n(m_waiting.constData(), count, data);
        m_waiting.remove(0, count);
        return count;
    }

    qint64 writeData(const char *data, qint64 size) override
    {
        m_written.append(data, size);
        qsizetype end;
        while ((end = m_written.indexOf('\r')) >= 0) {
            QByteArray command = m_written.left(end);
            m_written.remove(0, end + 1);
            if (m_written.startsWith('\n'))
                m_written.remove(0, 1);
            m_commands << command;
            answer(command);
        }
        return size;
    }

private:
    void answer(const QByteArray &command)
    {
        if (m_next >= m_script.size() || m_script.at(m_next).command != command)
            return;
        const ScriptedAnswer &scripted = m_script.at(m_next++);
        if (scripted.never)
            return;
        writePieces(scripted.pieces, scripted.delayMs, scripted.unplugAfter);
    }

    // Each piece in a later event than the one before: a read that waits sees them come apart.
    void writePieces(QList<QByteArray> pieces, int delayMs, bool unplugAfter)
    {
        QTimer::singleShot(delayMs, this, [this, pieces = std::move(pieces), unplugAfter]() mutable {
            if (!isOpen())
                return;
            if (pieces.isEmpty()) {
                if (unplugAfter)
                    unplug(QStringLiteral("No such device"));
                return;
            }
            arrive(pieces.takeFirst());
            writePieces(std::move(pieces), 0, unplugAfter);
        });
    }

    void arrive(const QByteArray &bytes)
    {
        m_waiting += bytes;
        emit readyRead();
    }

    QList<ScriptedAnswer> m_script;
    qsizetype m_next = 0;
    QByteArray m_waiting;
    QByteArray m_written;
    QList<QByteArray> m_commands;
};
