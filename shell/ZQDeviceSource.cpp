/*
 * Keeps one shared device source in a function-local static. On first request it creates an
 * adapter that forwards start and stop to the process-wide device discovery.
 */
#include "shell/ZQDeviceSource.h"

namespace {

class DiscoverySource : public ZQDeviceSource {
public:
    void startWithHandler(Handler handler) override { ZQDeviceDiscovery::sharedDiscovery()->startWithHandler(std::move(handler)); }
    void stop() override { ZQDeviceDiscovery::sharedDiscovery()->stop(); }
};

std::shared_ptr<ZQDeviceSource>& sharedDeviceSource()
{
    static std::shared_ptr<ZQDeviceSource> source;
    return source;
}

} // namespace

std::shared_ptr<ZQDeviceSource> ZQDeviceSource::shared()
{
    // After setShared(nullptr), the next call creates the discovery adapter again.
    if (!sharedDeviceSource())
        sharedDeviceSource() = std::make_shared<DiscoverySource>();
    return sharedDeviceSource();
}

void ZQDeviceSource::setShared(std::shared_ptr<ZQDeviceSource> source)
{
    sharedDeviceSource() = std::move(source);
}
