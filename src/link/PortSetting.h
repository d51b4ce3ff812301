#pragma once

#include "LineTimes.h"
#include "ports/PortInfo.h"
#include "settings/Settings.h"

#include <QString>
#include <optional>

namespace lmrk::link {

// The COM port number lives in the user's settings as decimal text. Off Windows, COM n
// is the device path stored for it there, or /dev/ttyS<n-1>.
inline constexpr qint16 kDefaultPort = 1;
inline constexpr qint16 kHighestPort = 255;

// The port a download or a clock sync opens, read from the settings once and handed to
// the link, so every front end opens the same device for the same setting.
struct PortSetting
{
    qint16 number = kDefaultPort; // the COM number
    QString device;               // what is opened for it
    QString storedText;           // the setting as the user left it ("1" when unset)
    QString settingsFile;         // where the user changes it, for messages
    bool givenAsDevice = false;   // the device was named for this run, not the COM number
    LineTimes times;              // how long the link waits on it

    // "COM3 (/dev/ttyUSB0)"; just the device where it is named the same or was named
    // for this run.
    QString label() const;
};

// The user's port setting: the stored number (port 1 when the text gives no usable
// port), the device it stands for and the line's times.
PortSetting loadPortSetting(const settings::UserSettings &settings);

// The setting for a port given for one run only: a COM number, or a device path that
// then stands for the stored COM number (givenAsDevice). Nothing is stored. A Failure for an empty text
// or a COM number outside 1 to 255.
PortSetting portSettingFor(const QString &portOrDevice, const settings::UserSettings &settings);

// The port an answer to the port prompt asks for: its leading number rounded half to
// even. nullopt for an empty answer; a Failure with the reason for an unusable one.
std::optional<qint16> portFromAnswer(const QString &answer);

void storePortNumber(settings::UserSettings &settings, qint16 port);

// The device COM `port` stands for.
QString deviceName(qint16 port, const settings::UserSettings &settings);

// Stores `chosen` as the port of COM `com`. On Windows the chosen port's own COM number
// becomes the stored port number; elsewhere its preferred device is stored for COM `com`.
void storeChoice(settings::UserSettings &settings, qint16 com, const ports::PortInfo &chosen);

} // namespace lmrk::link
