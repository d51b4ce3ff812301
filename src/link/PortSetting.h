#pragma once

#include "ports/PortInfo.h"

#include <QSettings>
#include <QString>
#include <optional>

// Where the COM port number lives: the user's settings of application "LMRK",
// section "LMRK", key "COM", as decimal text. Off Windows, COM n is the device path
// stored under "Ports/COMn", or /dev/ttyS<n-1>.
namespace portsetting {

inline const QString kOrganisation = QStringLiteral("LMRK");
inline const QString kApplication = QStringLiteral("LMRK");
inline const QString kComKey = QStringLiteral("LMRK/COM");

inline constexpr qint16 kDefaultPort = 1;
inline constexpr qint16 kHighestPort = 255;

// The stored text of the port number; "1" when there is none.
QString storedText(const QSettings &settings);

// The stored port number, or port 1 when the stored text gives no usable port.
qint16 loadPortNumber(const QSettings &settings);

// The port an answer to the port prompt asks for: its leading number rounded half to
// even. nullopt for an empty answer; a Failure with the reason for an unusable one.
std::optional<qint16> portFromAnswer(const QString &answer);

void storePortNumber(QSettings &settings, qint16 port);

// "Ports/COMn": where the device of COM n is kept off Windows.
QString mappingKey(qint16 port);

QString deviceName(qint16 port, const QSettings &settings);

// Stores `chosen` as the port of COM `com` and returns the port number now in force. On
// Windows the chosen port's own COM number becomes the port number; elsewhere its
// preferred device goes under "Ports/COMn" and the port number stays `com`.
qint16 storeChoice(QSettings &settings, qint16 com, const lmrk::ports::PortInfo &chosen);

} // namespace portsetting
