#pragma once

#include "link/devices/ZQDeviceDiscovery.h"

#include <memory>

// Where the connect window gets its device lists while it shows: the process-wide device
// discovery unless replaced (tests deliver their own lists). The handler may be called from
// anywhere; the window hops to the main thread itself.
class ZQDeviceSource {
public:
    using Handler = ZQDeviceDiscovery::Handler;

    virtual ~ZQDeviceSource() = default;
    virtual void startWithHandler(Handler handler) = 0;
    virtual void stop() = 0;

    // Main thread only.
    static std::shared_ptr<ZQDeviceSource> shared();
    static void setShared(std::shared_ptr<ZQDeviceSource> source);
};
