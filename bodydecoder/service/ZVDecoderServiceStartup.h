#pragma once

#include <functional>

// What the service does before it serves its first request, in this order: turns core files off,
// closes every inherited descriptor beyond the pipes, ignores SIGPIPE (a gone program shows as a
// failed write), loads every image plugin, starts the threads of the global thread pool, runs
// `warmUp` (a decode of small samples, so that whatever the decoder sets up lazily is in place),
// caps its address space and closes the sandbox around every thread. From then on nothing can be
// loaded or opened.
class ZVDecoderServiceStartup {
public:
    // False when the sandbox could not be closed; the service must not serve then.
    static bool prepare(const std::function<void()>& warmUp);

    // Makes the image reader load each of its format plugins now, while files can still be read.
    static void loadImagePlugins();

    // Makes every thread of the global thread pool now and keeps them.
    static void startThreadPool();
};
