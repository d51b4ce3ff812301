/*
 * Builds the port dialog and keeps its table, its device field and its OK button in step. The
 * constructor lists the source once, then a one-second timer calls refresh(), which lists again
 * only when the source's answer differs from the last one. list() rebuilds every row from m_ports
 * and then selects the field's device again through selectTyped(). Both set m_typing while they
 * change the selection, so takeSelectedRow() does not write that row back into the field. Typing
 * selects the matching row, selecting a row fills the field, and OK is enabled whenever chosen()
 * returns a port.
 */
#include "PortChooser.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lmrk::window {

using ports::PortInfo;

namespace {

// The headings, in the order cells() fills each row; the constructor sizes the table from the
// length of this list.
const QStringList kColumns{QStringLiteral("In use"),        QStringLiteral("Port"),  QStringLiteral("Description"),
                           QStringLiteral("Maker"),         QStringLiteral("USB ID"), QStringLiteral("Serial number"),
                           QStringLiteral("By-id path")};

// One row's texts: the first cell is empty unless the port is the one in use.
QStringList cells(const PortInfo &port, bool inUse)
{
    return {inUse ? QStringLiteral("in use") : QString(), port.systemLocation, port.description, port.manufacturer,
            ports::usbIds(port), port.serialNumber, port.byIdPath};
}

// A port the search did not find, named by its device.
PortInfo unlisted(const QString &device, const QString &description)
{
    // Only the name, location and description are set; every other field keeps its default.
    PortInfo port;
    port.portName = QFileInfo(device).fileName();
    port.systemLocation = device;
    port.description = description;
    return port;
}

// The note differs by platform: on Windows the chosen port is itself the COM port, elsewhere the
// device is stored under the COM number set in Settings.
QString comNote(qint16 com)
{
#ifdef Q_OS_WIN
    return QStringLiteral("OK makes the chosen COM port the one that downloads and the clock synchronisation open "
                          "(now COM%1).")
        .arg(com);
#else
    return QStringLiteral("OK stores the device as COM%1, the port that downloads and the clock synchronisation open "
                          "(File, Settings chooses the COM number).")
        .arg(com);
#endif
}

// Plain text, so nothing in the text is taken as markup, and wrapped to the dialog's width.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

PortChooser::PortChooser(const ports::PortSource &source, const link::PortSetting &inUse, QWidget *parent)
    : QDialog(parent), m_source(source), m_inUse(inUse.device)
{
    setWindowTitle(QStringLiteral("Choose Port"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(QStringLiteral("The port the LoftReader is connected to:"), this));

    m_table = new QTableWidget(0, int(kColumns.size()), this);
    m_table->setHorizontalHeaderLabels(kColumns);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle); // a by-id path differs in its middle
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setAccessibleName(QStringLiteral("Serial ports"));
    m_table->setAccessibleDescription(
        QStringLiteral("The ports found now and the port in use, one a row; choose the one the LoftReader is connected to"));
    layout->addWidget(m_table);

    m_noPorts = plainLabel(QStringLiteral("No serial ports were found. Check that the LoftReader's cable is plugged in "
                                          "at both ends; a USB serial adapter appears here within a second of "
                                          "plugging it in. To open a port your user must be in the dialout group: "
                                          "run \"sudo usermod -aG dialout $USER\" and log in again."),
                           this);
    m_noPorts->setObjectName(QStringLiteral("noPorts"));
    layout->addWidget(m_noPorts);

    // Starts with the device in use, so the first listing selects its row and OK is enabled from
    // the start when a device is set.
    m_device = new QLineEdit(inUse.device, this);
    m_device->setPlaceholderText(QStringLiteral("/dev/ttyUSB0"));
    m_device->setAccessibleName(QStringLiteral("Device"));
    m_device->setAccessibleDescription(QStringLiteral("The device OK stores; choose a port above or type its path"));
    auto *deviceLabel = new QLabel(QStringLiteral("&Device:"), this);
    deviceLabel->setBuddy(m_device);
    auto *deviceRow = new QHBoxLayout;
    deviceRow->addWidget(deviceLabel);
    deviceRow->addWidget(m_device, 1);
    layout->addLayout(deviceRow);
    QLabel *com = plainLabel(comNote(inUse.number), this);
    com->setObjectName(QStringLiteral("comNote"));
    layout->addWidget(com);
    m_downloadOnConnect = new QCheckBox(QStringLiteral("Download when the LoftReader is &connected"), this);
    m_downloadOnConnect->setAccessibleDescription(
        QStringLiteral("When this port appears (the LoftReader's cable or adapter plugged in), Read Datalog(s) starts "
                       "by itself, unless another transfer runs"));
    m_downloadOnConnect->setToolTip(m_downloadOnConnect->accessibleDescription());
    layout->addWidget(m_downloadOnConnect);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &PortChooser::takeSelectedRow);
    // A double click accepts; its first click has already put the row's device into the field
    // through the selection signal.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    // textEdited fires only when the user types, not on setText(), so a device put in from a row
    // does not trigger a new selection.
    connect(m_device, &QLineEdit::textEdited, this, &PortChooser::selectTyped);
    // textChanged also fires when takeSelectedRow() sets the text, so OK follows both typing and
    // choosing a row; the call below sets its state before any change.
    connect(m_device, &QLineEdit::textChanged, this,
            [this] { m_buttons->button(QDialogButtonBox::Ok)->setEnabled(chosen().has_value()); });
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(chosen().has_value());
    setTabOrder(m_table, m_device);
    setTabOrder(m_device, m_downloadOnConnect);

    // The first listing runs before the timer does, and it also selects the row of the device in
    // use.
    list(m_source.available());

    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, &PortChooser::refresh);
    m_refresh.start();
    // Wide enough for every column, and a scroll bar for a long list, where the screen allows.
    const int contentWidth = m_table->horizontalHeader()->length() + 2 * m_table->frameWidth()
        + m_table->verticalScrollBar()->sizeHint().width() + layout->contentsMargins().left()
        + layout->contentsMargins().right();
    // The width stays between 640 pixels and nine tenths of the screen: content 900 wide on a
    // 1920-pixel screen gives 900, and content 2500 wide gives 1728.
    resize(qBound(640, contentWidth, screen()->availableGeometry().width() * 9 / 10), 340);
}

std::optional<PortInfo> PortChooser::chosen() const
{
    // Spaces around a typed path are ignored, and an empty field means there is no choice.
    const QString device = m_device->text().trimmed();
    if (device.isEmpty())
        return std::nullopt;
    const qsizetype row = rowOf(device);
    // A listed port is returned only when the field holds exactly its preferred device. A path
    // that matches the port under another name (isPort) comes back as an unlisted port with that
    // path.
    if (row >= 0 && ports::preferredDevice(m_ports[row]) == device)
        return m_ports[row];
    return unlisted(device, {});
}

qsizetype PortChooser::rowOf(const QString &device) const
{
    // The first port that isPort() matches, or -1 when none does.
    const auto found = std::find_if(m_ports.cbegin(), m_ports.cend(),
                                    [&device](const PortInfo &port) { return ports::isPort(port, device); });
    return found == m_ports.cend() ? -1 : found - m_ports.cbegin();
}

void PortChooser::refresh()
{
    const QList<PortInfo> found = m_source.available();
    // Listing only on a change leaves the table and the user's selection untouched between polls
    // when nothing changed.
    if (found != m_found)
        list(found);
}

void PortChooser::list(const QList<PortInfo> &found)
{
    // m_found keeps the source's own answer for refresh() to compare, so the added in-use row does
    // not make every poll look like a change.
    m_found = found;
    m_ports = found;
    // The port in use is added only when no found port matches it, so it appears once.
    if (!m_inUse.isEmpty() && rowOf(m_inUse) < 0)
        m_ports << unlisted(m_inUse, QStringLiteral("Not found by the port search (a pseudo-terminal or a link?)"));

    // Cleared before the list changes, so that no row stays selected under another port.
    m_typing = true;
    m_table->clearSelection();
    m_table->setRowCount(0);
    // Setting the count to zero first drops every old item before the new rows are filled.
    m_table->setRowCount(int(m_ports.size()));
    for (int row = 0; row < m_ports.size(); ++row) {
        // The in-use mark comes from isPort(), so a found port that matches the device in use
        // under another name is marked too.
        const QStringList texts = cells(m_ports[row], ports::isPort(m_ports[row], m_inUse));
        for (int column = 0; column < texts.size(); ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            // A tool tip would take tags in a device's texts as markup.
            item->setToolTip(Qt::convertFromPlainText(texts[column]));
            m_table->setItem(row, column, item);
        }
    }
    m_table->resizeColumnsToContents();
    // The hint shows whenever the search finds nothing, even while the in-use row is still listed.
    m_noPorts->setVisible(found.isEmpty());
    m_typing = false;
    // Selects the field's device again among the new rows, since row numbers may have shifted.
    selectTyped();
}

void PortChooser::selectTyped()
{
    // Set so that takeSelectedRow() does not write the selection made here back into the field.
    m_typing = true;
    const qsizetype row = rowOf(m_device->text().trimmed());
    if (row >= 0)
        m_table->selectRow(int(row));
    else
        m_table->clearSelection();
    m_typing = false;
}

void PortChooser::takeSelectedRow()
{
    // Selection changes made by list() and selectTyped() are ignored, so only a user's choice
    // fills the field.
    if (m_typing)
        return;
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    if (!selected.isEmpty())
        m_device->setText(ports::preferredDevice(m_ports[selected.first()->row()]));
}

} // namespace lmrk::window
