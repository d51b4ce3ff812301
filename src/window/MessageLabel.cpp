/*
 * Builds the label that messageLabel declares: plain text, word-wrapped, mouse-selectable, with
 * the given accessible name, under the parent.
 */
#include "MessageLabel.h"

#include <QLabel>

namespace lmrk::window {

QLabel *messageLabel(const QString &accessibleName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAccessibleName(accessibleName);
    return label;
}

} // namespace lmrk::window
