#include "platform/Clock.h"
#include "tests/common/TestMain.h"
#include "tests/link/client/EngineClientRig.h"

#include <QTest>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

using namespace clienttest;

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// The keep-alive: a ping once the connection has been idle, and none while it is busy.
class TstYKComClientKeepalive : public QObject {
    Q_OBJECT

private slots:
    void keepalivePingsWhenIdle_data()
    {
        addTransportRows();
    }

    void keepalivePingsWhenIdle()
    {
        QFETCH(bool, overUnix);
        // The spacing is measured where the engine receives the packets, so each packet's own
        // delay on the way counts against the margin between the 2 s tick and the 1.5 s idle
        // time. A quarter of real time leaves that margin at 125 ms; at a fiftieth it was 10 ms,
        // less than a loaded machine delays a thread.
        zd::ScopedTimeScale scale(0.25);
        Rig rig(overUnix);
        QVERIFY(rig.listening);
        rig.start();
        QTRY_COMPARE(rig.receiver->events(), kEstablished);
        // The password packet: the engine accepted it at once, so no ping can precede it by less.
        const auto accepted = rig.server->log()[1].at;

        QTRY_VERIFY_WITH_TIMEOUT(rig.pings().size() >= 3, 15000);
        const auto pings = rig.pings();
        // Never sooner than 1.5 s (scaled) after the previous send, and each a fresh identifier.
        auto previous = accepted;
        qint64 previousId = rig.server->log()[1].id;
        for (const auto& p : pings) {
            QVERIFY(p.at - previous >= zd::scaled(std::chrono::milliseconds(1500)));
            QVERIFY(!p.data);
            QVERIFY(p.id > previousId);
            previous = p.at;
            previousId = p.id;
        }
        QCOMPARE(rig.receiver->endReports(), 0);
    }

    void inboundPacketAfterIdlePingsAtOnce()
    {
        Rig rig(false);
        QVERIFY(rig.listening);
        // Established at a thousand times real time: the first keep-alive tick is more than half
        // an hour away, so only the packet below can make a ping, however slow this machine.
        std::optional<zd::ScopedTimeScale> slow(std::in_place, 1000.0);
        rig.start();
        QTRY_COMPARE(rig.receiver->events(), kEstablished);
        slow.reset();
        zd::ScopedTimeScale scale(0.001); // 1.5 s idle is now 1.5 ms
        QTest::qWait(20); // at least that long idle
        QCOMPARE(rig.pings().size(), size_t(0));
        rig.server->push(QJsonObject{{"v", 1.0}, {"c", 1}, {"i", 0}, {"t", 12}, {"d", QJsonObject{}}});
        // The tick is far off: the packet itself must cause the ping.
        QTRY_VERIFY(rig.pings().size() == 1);
        rig.client->stop();
    }

    void busyConnectionSendsNoPings()
    {
        // A quarter of real time: 1.5 s idle is 375 ms, the 2 s tick 500 ms.
        zd::ScopedTimeScale scale(0.25);
        const auto idle = zd::scaled(std::chrono::milliseconds(1500));
        const auto tick = zd::scaled(std::chrono::milliseconds(2000));
        Rig rig(false);
        QVERIFY(rig.listening);
        // Each send is made between the two times taken around the call that makes it.
        std::vector<std::pair<Clock::time_point, Clock::time_point>> sends;
        const auto beforeStart = Clock::now();
        rig.start();
        QTRY_COMPARE(rig.receiver->events(), kEstablished);
        sends.emplace_back(beforeStart, Clock::now()); // the handshake's last packet
        // A command every 0.2 s (scaled). A stalled machine may leave the connection really idle
        // now and then, and a ping is then right; so the commands go on until gaps shorter than
        // the idle time add up to four ticks, where a client pinging regardless would ping.
        std::chrono::nanoseconds busy{0};
        while (busy < 4 * tick && sends.size() < 400) {
            const auto before = Clock::now();
            rig.client->requestTrafficInfo();
            sends.emplace_back(before, Clock::now());
            const auto gap = sends.back().second - sends[sends.size() - 2].first;
            if (gap < idle)
                busy += gap;
            QTest::qWait(50);
        }
        QVERIFY(busy >= 4 * tick);
        const qsizetype commands = qsizetype(sends.size()) - 1;
        QTRY_COMPARE(rig.receiver->count(), kEstablished.size() + commands);
        const auto pings = rig.pings().size();
        sends.emplace_back(Clock::now(), Clock::now()); // nothing later is looked at
        // A ping goes out only after the idle time without a send, so a gap between two sends
        // holds at most one ping per idle time it spans.
        size_t allowed = 0;
        for (size_t i = 1; i < sends.size(); ++i)
            allowed += size_t((sends[i].second - sends[i - 1].first) / idle);
        QVERIFY2(pings <= allowed, qPrintable(QStringLiteral("%1 pings, %2 idle spans").arg(pings).arg(allowed)));
    }

};

ZD_REGISTER_TEST(TstYKComClientKeepalive)
#include "TstYKComClientKeepalive.moc"
