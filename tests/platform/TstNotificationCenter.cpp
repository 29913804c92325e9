/*
 * Tests NotificationCenter. Observers register by name with an optional sender filter. post()
 * calls every matching observer synchronously on the posting thread, in registration order. The
 * returned ObserverToken owns the registration: destroying it, resetting it or assigning over it
 * removes the observer. The tests also cover removing an observer during a delivery, posting from
 * inside a handler, and removing an observer on one thread while its handler is running on
 * another.
 */
#include "platform/NotificationCenter.h"
#include "tests/common/TestMain.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using zd::Notification;
using zd::NotificationCenter;
using zd::ObserverToken;

namespace {
const QString kName = QStringLiteral("kZQTestNotification");
const QString kOther = QStringLiteral("kZQOtherNotification");
// Only the addresses of these two variables are used, as distinct sender identities; their values
// are never read.
int g_senderA = 0;
int g_senderB = 0;
} // namespace

class TstNotificationCenter : public QObject {
    Q_OBJECT

private slots:
    void deliversBySenderFilter_data()
    {
        QTest::addColumn<int>("filter");  // 0: any sender, 1: A, 2: B
        QTest::addColumn<int>("sender");  // 0: none, 1: A, 2: B
        QTest::addColumn<bool>("delivered");
        QTest::newRow("any filter, no sender") << 0 << 0 << true;
        QTest::newRow("any filter, sender A") << 0 << 1 << true;
        QTest::newRow("filter A, sender A") << 1 << 1 << true;
        QTest::newRow("filter A, sender B") << 1 << 2 << false;
        // A filter for a specific sender does not match a post that has no sender.
        QTest::newRow("filter A, no sender") << 1 << 0 << false;
        QTest::newRow("filter B, sender B") << 2 << 2 << true;
    }

    void deliversBySenderFilter()
    {
        QFETCH(int, filter);
        QFETCH(int, sender);
        QFETCH(bool, delivered);
        // Index 0 is nullptr: used as a filter it means any sender, and used as a sender it means
        // none.
        const void* senders[] = {nullptr, &g_senderA, &g_senderB};
        NotificationCenter center;
        int calls = 0;
        Notification got;
        // The token must live until the posts are done, because destroying it removes the
        // observer.
        ObserverToken token = center.addObserver(kName, senders[filter], [&](const Notification& n) {
            ++calls;
            got = n;
        });
        center.post(kOther, senders[sender]);  // another name never reaches the observer
        center.post(kName, senders[sender], {{"count", 3}});
        QCOMPARE(calls, delivered ? 1 : 0);
        if (delivered) {
            QCOMPARE(got.name, kName);
            QCOMPARE(got.sender, senders[sender]);
            QCOMPARE(got.userInfo.value("count").toInt(), 3);
        }
    }

    void deliversToEveryObserverInRegistrationOrder()
    {
        NotificationCenter center;
        std::vector<int> order;
        ObserverToken a = center.addObserver(kName, nullptr, [&](const Notification&) { order.push_back(1); });
        ObserverToken b = center.addObserver(kName, &g_senderA, [&](const Notification&) { order.push_back(2); });
        ObserverToken c = center.addObserver(kName, nullptr, [&](const Notification&) { order.push_back(3); });
        // b's filter A matches this post, so all three observers run in registration order rather
        // than grouped by filter.
        center.post(kName, &g_senderA);
        QCOMPARE(order, (std::vector<int>{1, 2, 3}));
    }

    void deliversSynchronouslyOnThePostingThread()
    {
        NotificationCenter& center = NotificationCenter::defaultCenter();
        // defaultCenter returns the same instance on every call.
        QCOMPARE(&center, &NotificationCenter::defaultCenter());
        std::atomic<std::thread::id> handlerThread{};
        ObserverToken token = center.addObserver(kName, nullptr, [&](const Notification&) {
            handlerThread = std::this_thread::get_id();
        });
        std::thread::id posterThread;
        bool deliveredBeforeReturn = false;
        std::thread poster([&] {
            posterThread = std::this_thread::get_id();
            center.post(kName);
            // This check runs right after post returns, so it shows the handler ran on the poster
            // thread before post came back.
            deliveredBeforeReturn = handlerThread.load() == posterThread;
        });
        // join makes the writes from the poster thread visible to this thread.
        poster.join();
        QVERIFY(deliveredBeforeReturn);
    }

    void tokenLifetimeIsTheRegistration()
    {
        NotificationCenter center;
        int calls = 0;
        {
            ObserverToken token = center.addObserver(kName, nullptr, [&](const Notification&) { ++calls; });
            QVERIFY(token.isActive());
            center.post(kName);
        }
        center.post(kName);
        // Only the post made while the token was alive was delivered.
        QCOMPARE(calls, 1);

        ObserverToken moved;
        {
            ObserverToken original = center.addObserver(kName, nullptr, [&](const Notification&) { ++calls; });
            moved = std::move(original);
            // The move transfers the registration and leaves the source inactive.
            QVERIFY(!original.isActive());
        }  // the moved-from token going away removes nothing
        center.post(kName);
        // The registration now held by `moved` is still live.
        QCOMPARE(calls, 2);
        moved.reset();
        QVERIFY(!moved.isActive());
        center.post(kName);
        QCOMPARE(calls, 2);

        // Assigning over a live token removes the observer it held.
        int first = 0, second = 0;
        ObserverToken slot = center.addObserver(kName, nullptr, [&](const Notification&) { ++first; });
        // The old registration is removed as soon as the new token is assigned over it.
        slot = center.addObserver(kName, nullptr, [&](const Notification&) { ++second; });
        center.post(kName);
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
    }

    void observerRemovedDuringDeliveryIsNotCalled()
    {
        NotificationCenter center;
        int laterCalls = 0;
        ObserverToken later;
        // `remover` is registered first, so it runs before `later` and removes it partway through
        // the same post.
        ObserverToken remover = center.addObserver(kName, nullptr, [&](const Notification&) { later.reset(); });
        later = center.addObserver(kName, nullptr, [&](const Notification&) { ++laterCalls; });
        center.post(kName);
        QCOMPARE(laterCalls, 0);
    }

    void observerMayRemoveItselfAndPostAgain()
    {
        NotificationCenter center;
        int selfCalls = 0;
        int otherCalls = 0;
        ObserverToken self;
        // `self` is declared before the call so the handler can reset its own token.
        self = center.addObserver(kName, nullptr, [&](const Notification&) {
            ++selfCalls;
            // The nested post is delivered in full before post returns to this handler.
            center.post(kOther);  // nested delivery from inside a handler
            self.reset();
        });
        ObserverToken other = center.addObserver(kOther, nullptr, [&](const Notification&) { ++otherCalls; });
        center.post(kName);
        // The handler removed itself during the first post, so this post reaches nobody.
        center.post(kName);
        QCOMPARE(selfCalls, 1);
        QCOMPARE(otherCalls, 1);
    }

    // Removal on one thread while the handler runs on another returns only once the handler has
    // finished, and no later delivery reaches it.
    void removalWaitsForAHandlerUnderWay()
    {
        NotificationCenter center;
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        std::atomic<int> calls{0};
        // The handler sleeps to stay running while reset() is called from the main thread.
        ObserverToken token = center.addObserver(kName, nullptr, [&](const Notification&) {
            ++calls;
            started = true;
            std::this_thread::sleep_for(100ms);
            finished = true;
        });
        std::atomic<bool> stop{false};
        // The poster keeps posting so that deliveries are still arriving after the removal.
        std::thread poster([&] {
            while (!stop.load())
                center.post(kName);
        });
        // Wait until a handler is actually running on the poster thread.
        while (!started.load())
            std::this_thread::yield();
        // reset() must block until the running handler has returned.
        token.reset();
        const bool finishedAtReturn = finished.load();
        const int callsAtReturn = calls.load();
        // Give the poster time to post more; none of those posts may reach the removed observer.
        std::this_thread::sleep_for(50ms);
        stop = true;
        poster.join();
        QVERIFY(finishedAtReturn);
        QCOMPARE(calls.load(), callsAtReturn);
    }
};

ZD_REGISTER_TEST(TstNotificationCenter)
#include "TstNotificationCenter.moc"
