/*
 * Parses the numbers typed into the connect window and checks them as ports. remoteFieldsComplete
 * and usbPortValid both go through integerValue and then isPort.
 */
#include "shell/ZQRemoteInput.h"

#include <limits>

namespace ZQRemoteInput {

qint64 integerValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            break;
        const int digit = c - u'0';
        // Accumulated towards the sign's side so that the smallest value is reachable exactly.
        if (negative) {
            // Checked before multiplying, because value * 10 - digit stays at or above min only
            // while value >= (min + digit) / 10. Example: from -922337203685477580, digit 8 passes
            // and lands exactly on min; digit 9 makes the bound -922337203685477579 after
            // truncation, so min is returned.
            if (value < (min + digit) / 10)
                return min;
            value = value * 10 - digit;
        } else {
            // The mirror check: from 922337203685477580, digit 7 reaches max exactly, while digit
            // 8 returns max.
            if (value > (max - digit) / 10)
                return max;
            value = value * 10 + digit;
        }
    }
    return value;
}

bool isPort(qint64 value)
{
    return value >= 1 && value <= 65535;
}

bool remoteFieldsComplete(const QString& host, const QString& portText, const QString& password)
{
    const QString port = portText.trimmed();
    return !host.trimmed().isEmpty() && !port.isEmpty() && isPort(integerValue(port)) && !password.isEmpty();
}

bool usbPortValid(const QString& portText, DeviceKind kind)
{
    const qint64 port = integerValue(portText);
    // For iOS the limit is 65534 because the device is reached on the next port. An empty text
    // gives 0 and fails isPort.
    return isPort(port) && (kind != DeviceKind::IOS || port < 65535);
}

} // namespace ZQRemoteInput
