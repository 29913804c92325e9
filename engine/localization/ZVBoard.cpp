#include "engine/localization/ZVBoard.h"

#include <mutex>

namespace {

struct HostSlot {
    std::mutex mutex;
    std::weak_ptr<ZVBoardHost> host;
};

HostSlot& slot()
{
    static HostSlot s;
    return s;
}

} // namespace

void ZVBoard::setHost(const std::weak_ptr<ZVBoardHost>& host)
{
    HostSlot& s = slot();
    std::lock_guard lock(s.mutex);
    s.host = host;
}

std::shared_ptr<ZVBoardHost> ZVBoard::host()
{
    HostSlot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.host.lock();
}

void ZVBoard::logEvent(const QString& name, const std::optional<QVariantMap>& parameters)
{
    // The strong reference keeps the host alive for the call; the host is called unlocked.
    if (auto events = std::dynamic_pointer_cast<ZVBoardEventHost>(host()))
        events->boardLogEvent(name, parameters);
}

void ZVBoard::logEvent(const QString& name)
{
    logEvent(name, std::nullopt);
}
