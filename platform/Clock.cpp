#include "Clock.h"

#include <atomic>

namespace zd {

namespace {
std::atomic<double> g_scale{1.0};
}

void setTimeScale(double scale) { g_scale.store(scale > 0 ? scale : 1.0); }
double timeScale() { return g_scale.load(); }

std::chrono::nanoseconds scaled(std::chrono::nanoseconds d)
{
    const double s = g_scale.load();
    if (s == 1.0)
        return d;
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(double(d.count()) * s));
}

} // namespace zd
