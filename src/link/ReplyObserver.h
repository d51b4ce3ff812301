#pragma once

#include <QString>

namespace lmrk::link {

// Told of every non-empty reply the link returns, as it returns it (the download's
// journal). Called on the link's thread; throws nothing.
class ReplyObserver
{
public:
    virtual ~ReplyObserver() = default;
    virtual void replyReceived(const QString &reply) = 0;
};

} // namespace lmrk::link
