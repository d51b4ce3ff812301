#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace lmrk::window {

// The status bar's failure: one line whatever its length, cut with "..." where it does
// not fit, the whole text in its tooltip and one click away ("Details"); "Dismiss" takes
// it away. Its height never changes with what it shows, so the status bar never takes
// height from the controls above it.
//
// It shows the failure of one action at a time: a later failure replaces it, and a
// later success of the same kind of action takes it away.
class FailureNotice : public QWidget
{
    Q_OBJECT

public:
    // What a failure is a failure of.
    enum class Action { Download, ClockSync, Archive };

    explicit FailureNotice(QWidget *parent = nullptr);

    // Shows `text` (plain text, lines joined) as the failure of `action`.
    void showFailure(const QString &text, Action action);
    // `action` succeeded: a failure of that kind of action goes.
    void succeeded(Action action);
    void dismiss();

    // The whole failure shown; empty when none is.
    const QString &text() const { return m_text; }
    // The line shown, "..." where it is cut.
    QLabel *line() const { return m_line; }
    QToolButton *detailsButton() const { return m_details; }
    QToolButton *dismissButton() const { return m_dismiss; }

signals:
    // "Details": the whole failure, for the window to show.
    void detailsWanted(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showLine();

    QString m_text;
    Action m_action = Action::Download;
    QLabel *m_line = nullptr;
    QToolButton *m_details = nullptr;
    QToolButton *m_dismiss = nullptr;
};

} // namespace lmrk::window
