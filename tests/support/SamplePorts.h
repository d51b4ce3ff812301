/*
 * Three fixed port descriptions for the tests and screenshot tools: two USB adapters with every
 * field filled, each with a by-id path that ends in its own serial number, and a built-in port
 * with only a name and a location. port_chooser_shot maps COM1 to the first adapter's by-id path
 * and lists all three.
 */
#pragma once

#include "ports/PortInfo.h"

// Ports as the system lists them on a PC with two USB serial adapters and a built-in port.
namespace samples {

inline lmrk::ports::PortInfo ftdiAdapter()
{
    // Designated initializers must follow PortInfo's member order, so a field added there in
    // between must be placed in the same order here.
    return {.portName = QStringLiteral("ttyUSB0"),
            .systemLocation = QStringLiteral("/dev/ttyUSB0"),
            .description = QStringLiteral("FT232R USB UART"),
            .manufacturer = QStringLiteral("FTDI"),
            .vendorId = QStringLiteral("0403"),
            .productId = QStringLiteral("6001"),
            .serialNumber = QStringLiteral("A1B2C3D4"),
            .byIdPath = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0")};
}

inline lmrk::ports::PortInfo cp210xAdapter()
{
    return {.portName = QStringLiteral("ttyUSB1"),
            .systemLocation = QStringLiteral("/dev/ttyUSB1"),
            .description = QStringLiteral("CP2102 USB to UART Bridge Controller"),
            .manufacturer = QStringLiteral("Silicon Labs"),
            .vendorId = QStringLiteral("10c4"),
            .productId = QStringLiteral("ea60"),
            .serialNumber = QStringLiteral("0001"),
            .byIdPath = QStringLiteral("/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0")};
}

// Only name and location are set; every other field keeps whatever PortInfo's own initializers
// give, so this port has no by-id path.
inline lmrk::ports::PortInfo builtIn()
{
    lmrk::ports::PortInfo port;
    port.portName = QStringLiteral("ttyS0");
    port.systemLocation = QStringLiteral("/dev/ttyS0");
    return port;
}

} // namespace samples
