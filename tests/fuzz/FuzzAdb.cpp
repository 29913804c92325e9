// The device list the Android debug bridge tool prints ("devices -l"), read as device discovery
// reads it and merged into the connect window's list: every device comes out as an Android entry
// with a name of one line.
//
// Input: the tool's output as UTF-8 (what the helper reads of the tool's output streams).

#include "FuzzSupport.h"

#include "link/devices/ZQADBHelper.h"
#include "link/devices/ZQDeviceDiscovery.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<ZQADBDevice> android = ZQADBHelper::parseDeviceList(output);
    for (const ZQADBDevice& device : android)
        zdfuzz::check(!device.serial.contains(u'\n') && !device.serial.contains(u'\r'),
                      "a serial runs over a line of the tool's output");

    // The merged list may leave devices out (a bounded list) but makes none up.
    const ZQDeviceList devices = ZQDeviceDiscovery::devicesFrom({}, android);
    zdfuzz::check(devices.size() <= android.size(), "the merged list holds devices the tool did not list");
    for (const ZQDeviceInfo& device : devices) {
        zdfuzz::check(device.isAndroid(), "a device of the bridge tool is not an Android one");
        zdfuzz::check(!device.name.isEmpty() && !device.name.contains(u'\n'),
                      "a device has no name of one line to show");
    }
    return 0;
}
