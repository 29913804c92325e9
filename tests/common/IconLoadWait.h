#pragma once

#include "engine/util/ZVICONImageManager.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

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

} // namespace zd::test
