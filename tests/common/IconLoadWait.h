#pragma once

#include "engine/util/ZVICONImageManager.h"
#include "platform/Queue.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <memory>

namespace zd::test {

// Loads an icon through the store's asynchronous path and waits for it. The completion must run
// exactly once and on the main thread; anything else ends the test run, since a helper cannot
// use QVERIFY and these checks must hold in every build type.
inline QImage loadIconAsync(ZVICONImageManager& icons, const QString& key, const QSizeF& size)
{
    QImage result;
    int calls = 0;
    bool onMain = true;
    icons.loadICONofBundleId(key, size, [&](const QImage& image) {
        onMain = onMain && QThread::currentThread() == qApp->thread();
        result = image;
        ++calls;
    });
    if (!QTest::qWaitFor([&] { return calls > 0; }, 5000))
        qFatal("icon completion never ran");
    QTest::qWait(20); // room for a second, wrongful completion to show itself
    if (calls != 1 || !onMain)
        qFatal("icon completion ran %d times, on the main thread: %d", calls, int(onMain));
    return result;
}

// True once a load of `key` at `size`, asked of the shared store now, has completed on the main
// thread and the main queue has been drained behind it. A view's load of the same key asked
// before runs the same steps ahead of this one: whatever it would deliver, a wrongful load's
// picture included, has been handled by then.
inline bool settleIconLoads(const QString& key, const QSizeF& size)
{
    const auto done = std::make_shared<bool>(false);
    ZVICONImageManager::sharedInstance().loadICONofBundleId(key, size, [done](const QImage&) { *done = true; });
    if (!QTest::qWaitFor([&] { return *done; }, 20000))
        return false;
    const auto drained = std::make_shared<bool>(false);
    zd::Queue::main()->async([drained] { *drained = true; });
    return QTest::qWaitFor([&] { return *drained; }, 20000);
}

} // namespace zd::test
