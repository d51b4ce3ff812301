#pragma once

#include "link/PortSetting.h"
#include "ports/PortSource.h"

#include <QDialog>
#include <QTimer>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace lmrk::window {

// File, Choose Port...: the serial ports of a source in a table, listed again every
// second while the dialog is open, so that an adapter plugged in or out appears or
// disappears by itself. The port in use (`inUse`) is always listed and marked, also when
// the source does not find it (a pseudo-terminal, a link of the user's own), and is
// selected at first. The device field holds what OK stores: selecting a row puts its
// device there, and a device path can be typed by hand; a typed path that names a
// listed port selects it. A new listing selects the port of the field again whenever
// it is listed, also under a new device name with the same by-id path. The dialog says
// which COM number the choice is stored for. OK needs a device. The dialog also holds
// "Download when the LoftReader is connected", which concerns the port chosen here; the
// caller sets it and stores it.
class PortChooser : public QDialog
{
    Q_OBJECT

public:
    PortChooser(const ports::PortSource &source, const link::PortSetting &inUse, QWidget *parent = nullptr);

    // The port of the device field: the listed port it names, else the typed device;
    // nullopt when the field is empty.
    std::optional<ports::PortInfo> chosen() const;

    QTableWidget *table() const { return m_table; }
    QLineEdit *deviceField() const { return m_device; }
    QCheckBox *downloadOnConnect() const { return m_downloadOnConnect; }

private:
    void refresh();
    void list(const QList<ports::PortInfo> &ports);
    void selectTyped();
    void takeSelectedRow();
    qsizetype rowOf(const QString &device) const;

    const ports::PortSource &m_source;
    const QString m_inUse; // the device in use now
    QList<ports::PortInfo> m_found;
    QList<ports::PortInfo> m_ports; // m_found, and the port in use when not found
    QTableWidget *m_table = nullptr;
    QLabel *m_noPorts = nullptr;
    QLineEdit *m_device = nullptr;
    QCheckBox *m_downloadOnConnect = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    bool m_typing = false;
    QTimer m_refresh;
};

} // namespace lmrk::window
