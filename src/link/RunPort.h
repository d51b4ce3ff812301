#pragma once

#include <QString>

class HandheldLink;

namespace lmrk::link {

// Points `link` at a port named for this run only (`lmrk --port`): "N" or "COMN" is COM N,
// any other text the path of a serial device. Nothing is stored; the user's next port
// setting replaces it. Raises a Failure that says what a port may be for an empty text
// or a COM number outside 1 to 255.
void useRunPort(HandheldLink &link, const QString &port);

} // namespace lmrk::link
