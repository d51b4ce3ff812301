#pragma once

#include <QByteArray>

namespace lmrk::link {

// Told of every event of the line (Transcript.h) as it happens, encoded as one line
// without its LF: the download's journal. Called on the link's thread; throws nothing.
class LineObserver
{
public:
    virtual ~LineObserver() = default;
    virtual void lineEvent(const QByteArray &encoded) = 0;
};

} // namespace lmrk::link
