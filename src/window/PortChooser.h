#pragma once

#include "ports/PortSource.h"

#include <QDialog>
#include <QTimer>
#include <optional>

class QDialogButtonBox;
class QLabel;
class QTableWidget;

namespace lmrk::window {

// File, Choose Port...: the serial ports of a source in a table, listed again every
// second while the dialog is open, so that an adapter plugged in or out appears or
// disappears by itself. The port that `inUse` names is selected at first; a new
// listing selects the port last selected again whenever it is listed, also under a new
// device name with the same by-id path. OK needs a selected port.
class PortChooser : public QDialog
{
    Q_OBJECT

public:
    PortChooser(const ports::PortSource &source, const QString &inUse, QWidget *parent = nullptr);

    // The selected port; nullopt when none is.
    std::optional<ports::PortInfo> chosen() const;

private:
    void refresh();
    void list(const QList<ports::PortInfo> &ports);
    void selectWanted();

    const ports::PortSource &m_source;
    QList<ports::PortInfo> m_ports;
    QString m_wanted; // the device of the port last selected, or the one in use
    QTableWidget *m_table = nullptr;
    QLabel *m_noPorts = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QTimer m_refresh;
};

} // namespace lmrk::window
