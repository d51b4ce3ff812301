#include "PortChooser.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lmrk::window {

using ports::PortInfo;

namespace {

const QStringList kColumns{QStringLiteral("Port"),          QStringLiteral("Description"), QStringLiteral("Maker"),
                           QStringLiteral("USB ID"),        QStringLiteral("Serial number"),
                           QStringLiteral("By-id path")};

QStringList cells(const PortInfo &port)
{
    return {port.systemLocation, port.description, port.manufacturer, ports::usbIds(port), port.serialNumber,
            port.byIdPath};
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

PortChooser::PortChooser(const ports::PortSource &source, const QString &inUse, QWidget *parent)
    : QDialog(parent), m_source(source), m_wanted(inUse)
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
    m_table->setAccessibleDescription(QStringLiteral("The ports found now, one a row; choose the one the LoftReader is connected to"));
    layout->addWidget(m_table);

    m_noPorts = plainLabel(QStringLiteral("No serial ports were found. Check that the LoftReader's cable is plugged in "
                                          "at both ends; a USB serial adapter appears here within a second of "
                                          "plugging it in. To open a port your user must be in the dialout group: "
                                          "run \"sudo usermod -aG dialout $USER\" and log in again."),
                           this);
    m_noPorts->setObjectName(QStringLiteral("noPorts"));
    layout->addWidget(m_noPorts);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const std::optional<PortInfo> port = chosen();
        if (port)
            m_wanted = ports::preferredDevice(*port);
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(port.has_value());
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);

    list(m_source.available());

    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, &PortChooser::refresh);
    m_refresh.start();
    // Wide enough for every column, and a scroll bar for a long list, where the screen allows.
    const int contentWidth = m_table->horizontalHeader()->length() + 2 * m_table->frameWidth()
        + m_table->verticalScrollBar()->sizeHint().width() + layout->contentsMargins().left()
        + layout->contentsMargins().right();
    resize(qBound(640, contentWidth, screen()->availableGeometry().width() * 9 / 10), 300);
}

std::optional<PortInfo> PortChooser::chosen() const
{
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return m_ports.value(selected.first()->row());
}

void PortChooser::refresh()
{
    const QList<PortInfo> ports = m_source.available();
    if (ports != m_ports)
        list(ports);
}

void PortChooser::list(const QList<PortInfo> &ports)
{
    // Cleared before the list changes, so that no row stays selected under another port.
    m_table->clearSelection();
    m_table->setRowCount(0);
    m_ports = ports;
    m_table->setRowCount(int(ports.size()));
    for (int row = 0; row < ports.size(); ++row) {
        const QStringList texts = cells(ports[row]);
        for (int column = 0; column < texts.size(); ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            // A tool tip would take tags in a device's texts as markup.
            item->setToolTip(Qt::convertFromPlainText(texts[column]));
            m_table->setItem(row, column, item);
        }
    }
    m_table->resizeColumnsToContents();
    m_table->setVisible(!ports.isEmpty());
    m_noPorts->setVisible(ports.isEmpty());
    selectWanted();
}

void PortChooser::selectWanted()
{
    const auto found = std::find_if(m_ports.cbegin(), m_ports.cend(),
                                    [this](const PortInfo &port) { return ports::isPort(port, m_wanted); });
    if (found != m_ports.cend())
        m_table->selectRow(int(found - m_ports.cbegin()));
}

} // namespace lmrk::window
