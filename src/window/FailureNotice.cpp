/*
 * Shows at most one failure as a single elided label with Details and Dismiss buttons. showFailure
 * and dismiss change m_text and then redraw through showLine, and resizeEvent redraws it too
 * because the cut point depends on the width. The buttons show only while there is text.
 */
#include "FailureNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace lmrk::window {

namespace {

QToolButton *textButton(const QString &caption, const QString &description, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(caption);
    button->setAccessibleDescription(description);
    // The buttons take focus only by Tab, so a mouse click does not pull focus from the controls
    // above.
    button->setFocusPolicy(Qt::TabFocus);
    // Shown or not, the button keeps its room: the line's height stays the same.
    QSizePolicy policy = button->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
    button->hide();
    return button;
}

} // namespace

FailureNotice::FailureNotice(QWidget *parent) : QWidget(parent)
{
    m_line = new QLabel(this);
    m_line->setTextFormat(Qt::PlainText);
    m_line->setWordWrap(false);
    m_line->setAccessibleName(QStringLiteral("Last failure"));
    // However long the failure, the line asks for no width: the window keeps its size.
    m_line->setMinimumWidth(0);
    // Ignored lets the layout give the label any width, even less than its text needs; Fixed keeps
    // its height.
    m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_details = textButton(QStringLiteral("Details"), QStringLiteral("Shows the whole failure"), this);
    m_dismiss = textButton(QStringLiteral("Dismiss"), QStringLiteral("Takes the failure away"), this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_line, 1);
    layout->addWidget(m_details);
    layout->addWidget(m_dismiss);
    connect(m_details, &QToolButton::clicked, this, [this] { emit detailsWanted(m_text); });
    connect(m_dismiss, &QToolButton::clicked, this, &FailureNotice::dismiss);
}

void FailureNotice::showFailure(const QString &text, Action action)
{
    m_text = text;
    m_action = action;
    showLine();
}

void FailureNotice::succeeded(Action action)
{
    // A success of another kind of action leaves the shown failure in place.
    if (m_action == action)
        dismiss();
}

void FailureNotice::dismiss()
{
    // Only the text is cleared; m_action keeps the last kind of action, which matters only once a
    // new failure sets it again.
    m_text.clear();
    showLine();
}

void FailureNotice::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    showLine();
}

void FailureNotice::showLine()
{
    QString oneLine = m_text;
    // Line breaks become spaces so the label stays one line high.
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The text is cut to the label's current content width with a trailing ellipsis, which is why
    // every resize calls this again.
    m_line->setText(m_line->fontMetrics().elidedText(oneLine, Qt::ElideRight, m_line->contentsRect().width()));
    // The tooltip gets the text converted from plain text, so markup in a failure is shown, not
    // rendered.
    m_line->setToolTip(m_text.isEmpty() ? QString() : Qt::convertFromPlainText(m_text, Qt::WhiteSpaceNormal));
    m_line->setAccessibleDescription(m_text);
    m_details->setVisible(!m_text.isEmpty());
    m_dismiss->setVisible(!m_text.isEmpty());
}

} // namespace lmrk::window
