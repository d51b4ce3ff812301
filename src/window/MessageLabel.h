#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace lmrk::window {

// A label that shows a message in full: plain text whatever it holds, wrapped, and
// selectable so that a user can copy it into a report.
QLabel *messageLabel(const QString &accessibleName, QWidget *parent);

} // namespace lmrk::window
