#pragma once

#include <QString>
#include <QtGlobal>

// The rules for what the user types into the connect window: pure functions, so they can be
// checked as tables of texts.
namespace ZQRemoteInput {

// The integer a text starts with: leading white space skipped, an optional sign, then decimal
// digits up to the first other character; 0 without digits. Digits beyond the range of qint64
// saturate at its limits instead of wrapping round.
qint64 integerValue(const QString& text);

// Whether `value` is a TCP port.
bool isPort(qint64 value);

// The new-remote form is complete: trimmed host and trimmed port text not empty, the port text's
// integer value a port, and the password (as typed, not trimmed) not empty.
bool remoteFieldsComplete(const QString& host, const QString& portText, const QString& password);

// The device-side port typed for a USB connection. An iOS device is reached on the port after the
// one typed, so its highest usable port is one lower; with no device known, any port.
enum class DeviceKind { None, IOS, Android };
bool usbPortValid(const QString& portText, DeviceKind kind);

} // namespace ZQRemoteInput
