#pragma once

#include <QIcon>

namespace lmrk::window {

// The program's icon with every size drawn for it (16 to 256 pixels), so that a window
// frame or task switcher at any scale takes a drawn size instead of a stretched one.
QIcon programIcon();

} // namespace lmrk::window
