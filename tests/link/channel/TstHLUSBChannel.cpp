#include "link/channel/HLPropertyList.h"
#include "link/channel/HLUSBChannel.h"
#include "platform/Clock.h"
#include "tests/common/TestMain.h"
#include "tests/link/channel/ChannelRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace channeltest;

// Each private slot is a QtTest case; a slot ending in _data supplies the rows for the case of the
// same name.
class TstHLUSBChannel : public QObject {
    Q_OBJECT
private slots:
    void packetHeaderIsLittleEndian();
    void requestDictionary();
    void replyCodes_data();
    void replyCodes();
    void timeoutRules_data();
    void timeoutRules();
    void countersSkipZero();
    void openFailsAtOnceWhereNothingListens();
    void openWaitsForAFullBacklog();
    void openTimesOutOnAFullBacklog();
    void requestTimesOut();
    void requestWithoutCallbackSendsNothing();
    void unopenedChannelRefuses();
    void waitingRequestLimit();
    void writesInFlightLimit();
    void bytesInFlightLimit();
    void payloadLimit();
    void stopFailsEveryCallbackOnce();
    void stalledWriteEndsTheChannel();
};

void TstHLUSBChannel::packetHeaderIsLittleEndian()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.open());
    // 300 payload bytes plus the 16-byte header give a length of 316, which is 0x13c. It must
    // appear low byte first, as 3c 01 00 00, and the three words after it carry 1, 8 and 1.
    rig.channel->sendPacketOfType(8, 1, 1, QByteArray(300, 'x'), rig.write());
    QTRY_COMPARE(rig.daemon.requests().size(), 1);
    QCOMPARE(rig.daemon.requests()[0].header,
             QByteArray::fromHex("3c010000" "01000000" "08000000" "01000000"));
    // A successful write reports once, with a null error.
    QTRY_COMPARE(rig.log->writeErrors.size(), 1);
    QVERIFY(rig.log->writeErrors[0].isNull());
}

void TstHLUSBChannel::requestDictionary()
{
    const QVariantMap payload{{QStringLiteral("MessageType"), QStringLiteral("Other")},
                              {QStringLiteral("DeviceID"), 7}};
    // The given message type replaces the payload's MessageType, while the payload's other keys
    // stay. ProgName comes from the application name, so the name is first checked to be non-empty
    // for the comparison to mean anything.
    const QVariantMap request = HLUSBChannel::packetDictionary(QStringLiteral("Connect"), payload);
    QCOMPARE(request.value(QStringLiteral("MessageType")).toString(), QStringLiteral("Connect"));
    QCOMPARE(request.value(QStringLiteral("DeviceID")).toInt(), 7);
    const QString name = QCoreApplication::applicationName();
    QVERIFY(!name.isEmpty());
    QCOMPARE(request.value(QStringLiteral("ProgName")).toString(), name);
    // ClientVersionString is present only when the application has a version, so the expectation
    // follows whatever version this test binary carries.
    QCOMPARE(request.contains(QStringLiteral("ClientVersionString")),
             !QCoreApplication::applicationVersion().isEmpty());

    // It reaches the daemon as an XML property list.
    Rig rig;
    QVERIFY(rig.open());
    rig.channel->sendRequest(listen(), rig.request());
    QTRY_COMPARE(rig.daemon.requests().size(), 1);
    const auto& sent = rig.daemon.requests()[0];
    QVERIFY(sent.payload.startsWith("<?xml version=\"1.0\""));
    QCOMPARE(sent.plist.value(QStringLiteral("MessageType")).toString(), QStringLiteral("Listen"));
    QCOMPARE(sent.plist.value(QStringLiteral("ProgName")).toString(), name);
    // A fresh channel's first tag is 1, because tags skip zero.
    QCOMPARE(sent.tag, 1u);
}

void TstHLUSBChannel::replyCodes_data()
{
    QTest::addColumn<QVariant>("reply");
    QTest::addColumn<bool>("success");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("text");
    // Each row wraps its Number in a one-key dictionary, the shape of a daemon reply.
    auto number = [](QVariant n) { return QVariant(QVariantMap{{QStringLiteral("Number"), n}}); };
    QTest::newRow("0") << number(0) << true << qint64(0) << QString();
    QTest::newRow("1") << number(1) << false << qint64(1) << QStringLiteral("illegal command");
    QTest::newRow("2") << number(2) << false << qint64(2) << QStringLiteral("unknown device");
    QTest::newRow("3") << number(3) << false << qint64(3) << QStringLiteral("connection refused");
    QTest::newRow("6") << number(6) << false << qint64(6) << QStringLiteral("invalid version");
    // A code without its own text, such as 4, gets the generic description.
    QTest::newRow("4") << number(4) << false << qint64(4) << QStringLiteral("Unspecified error");
    // Numbers wider than 32 bits keep only their low 32 bits. 4294967296 is 2^32 and reads as 0, a
    // success, while 4294967298 reads as 2.
    QTest::newRow("2^32 is 0") << number(Q_INT64_C(4294967296)) << true << qint64(0) << QString();
    QTest::newRow("2^32 + 2 is 2") << number(Q_INT64_C(4294967298)) << false << qint64(2)
                                   << QStringLiteral("unknown device");
    // A Number given as text, or no Number at all, fails with code 0 and no text. A reply that is
    // not a dictionary at all fails with code 1 and a message.
    QTest::newRow("as text") << number(QStringLiteral("0")) << false << qint64(0) << QString();
    QTest::newRow("absent") << QVariant(QVariantMap{}) << false << qint64(0) << QString();
    QTest::newRow("not a dictionary") << QVariant(QVariantList{0}) << false << qint64(1)
                                      << QStringLiteral("Expected a dictionary plist response");
    QTest::newRow("no reply") << QVariant() << false << qint64(1)
                              << QStringLiteral("Expected a dictionary plist response");
}

void TstHLUSBChannel::replyCodes()
{
    QFETCH(QVariant, reply);
    QFETCH(bool, success);
    QFETCH(qint64, code);
    QFETCH(QString, text);
    zd::Error error;
    // In every row the return value and the error's nullness must agree.
    QCOMPARE(HLUSBChannel::errorFromPlistResponse(reply, &error), success);
    QCOMPARE(error.isNull(), success);
    if (!success) {
        QCOMPARE(error.domain, kHLUSBHubErrorDomain);
        QCOMPARE(error.code, code);
        QCOMPARE(error.localizedDescription, text);
    }
    // A transport error already there stays.
    zd::Error earlier = posix(ECONNRESET);
    // With an error already set, the call reports failure even for a success reply and leaves that
    // error as it was.
    QVERIFY(!HLUSBChannel::errorFromPlistResponse(reply, &earlier));
    QCOMPARE(earlier, posix(ECONNRESET));
}

void TstHLUSBChannel::timeoutRules_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<double>("given");
    QTest::addColumn<double>("completion");
    QTest::addColumn<double>("used");
    // Connect timeouts of 0 or over 30 s fall back to 5 s, and 30 itself is kept.
    QTest::newRow("connect 0") << "connect" << 0.0 << 0.0 << 5.0;
    QTest::newRow("connect 31") << "connect" << 31.0 << 0.0 << 5.0;
    QTest::newRow("connect 30") << "connect" << 30.0 << 0.0 << 30.0;
    // Completion timeouts above 120 s or below zero fall back to 15 s.
    QTest::newRow("completion 121") << "completion" << 121.0 << 0.0 << 15.0;
    QTest::newRow("completion 120") << "completion" << 120.0 << 0.0 << 120.0;
    QTest::newRow("completion -1") << "completion" << -1.0 << 0.0 << 15.0;
    // Against a 15 s completion, 20 gives 5, but against 3 it gives 3, and 0 gives 5. So the
    // no-progress result never exceeds the completion timeout, while 15 against 15 is kept.
    QTest::newRow("no progress 20 over 15") << "progress" << 20.0 << 15.0 << 5.0;
    QTest::newRow("no progress 20 over 3") << "progress" << 20.0 << 3.0 << 3.0;
    QTest::newRow("no progress 15 of 15") << "progress" << 15.0 << 15.0 << 15.0;
    QTest::newRow("no progress 0") << "progress" << 0.0 << 15.0 << 5.0;
}

void TstHLUSBChannel::timeoutRules()
{
    QFETCH(QString, rule);
    QFETCH(double, given);
    QFETCH(double, completion);
    QFETCH(double, used);
    // The rule column picks one of the three static functions; only the no-progress rule reads the
    // completion column.
    if (rule == QLatin1String("connect"))
        QCOMPARE(HLUSBChannel::effectiveConnectTimeout(given), used);
    else if (rule == QLatin1String("completion"))
        QCOMPARE(HLUSBChannel::effectiveWriteCompletionTimeout(given), used);
    else
        QCOMPARE(HLUSBChannel::effectiveWriteNoProgressTimeout(given, completion), used);
}

void TstHLUSBChannel::countersSkipZero()
{
    // Counters wrap past their maximum to 1, never to 0, and 0 itself advances to 1.
    QCOMPARE(HLUSBChannel::tagAfter(UINT32_MAX), 1u);
    QCOMPARE(HLUSBChannel::tagAfter(0), 1u);
    QCOMPARE(HLUSBChannel::tagAfter(41), 42u);
    QCOMPARE(HLUSBChannel::writeIdentifierAfter(UINT64_MAX), quint64(1));
    auto channel = HLUSBChannel::create();
    // nextPacketTag hands out tags in order on each channel, starting at 1.
    QCOMPARE(channel->nextPacketTag(), 1u);
    QCOMPARE(channel->nextPacketTag(), 2u);
    auto fresh = HLUSBChannel::create();
    // These are a new channel's defaults in seconds; other cases scale them with ScopedTimeScale.
    QCOMPARE(fresh->connectTimeout(), 5.0);
    QCOMPARE(fresh->requestTimeout(), 10.0);
    QCOMPARE(fresh->writeCompletionTimeout(), 15.0);
    QCOMPARE(fresh->writeNoProgressTimeout(), 5.0);
}

void TstHLUSBChannel::openFailsAtOnceWhereNothingListens()
{
    // A socket file that nobody listens on any more.
    QTemporaryDir dir(QStringLiteral("/tmp/zdu-XXXXXX"));
    const QByteArray path = dir.filePath(QStringLiteral("stale")).toLocal8Bit();
    {
        // Binding creates the socket file, and closing without listen leaves the file behind with
        // no listener. A connect to it is therefore refused at once instead of timing out.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    HLUSBChannel::setSocketPathForTesting(path);
    // The descriptor count is taken before the open, so a failed open can be seen to leave none of
    // its own descriptors open.
    const int before = openDescriptors();
    auto channel = HLUSBChannel::create();
    zd::Error error;
    int ends = 0;
    // The end callback counts its calls: an open that fails must never report an end.
    QVERIFY(!channel->openOnQueue(zd::Queue::main(), &error, [&ends](const zd::Error&) { ++ends; }));
    QCOMPARE(error, posix(ECONNREFUSED));
    QVERIFY(openDescriptors() <= before);
    // After a failed open the channel has no dispatch channel and is not valid.
    QVERIFY(!channel->dispatchChannel());
    QVERIFY(!channel->valid());

    // A path with no file at all fails with ENOENT instead.
    HLUSBChannel::setSocketPathForTesting(dir.filePath(QStringLiteral("missing")).toLocal8Bit());
    QVERIFY(!HLUSBChannel::create()->openOnQueue(zd::Queue::main(), &error, nullptr));
    QCOMPARE(error, posix(ENOENT));
    QVERIFY(openDescriptors() <= before);
    QCOMPARE(ends, 0);
}

namespace {

// A listening socket whose backlog is full, so that connecting to it waits.
struct FullBacklog {
    // Binds a listener with backlog 0 and fills its queue with non-blocking connects that nobody
    // accepts. full is set only when a connect fails with EAGAIN. A bind or listen failure,
    // another errno, or all 64 connects succeeding leave it false, and the tests' QVERIFY on it
    // then fails.
    FullBacklog()
    {
        path = dir.filePath(QStringLiteral("full")).toLocal8Bit();
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 0) != 0)
            return;
        for (int i = 0; i < 64; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                full = errno == EAGAIN;
                ::close(fd);
                return;
            }
            waiting.push_back(fd);
        }
    }
    ~FullBacklog()
    {
        for (int fd : waiting)
            ::close(fd);
        ::close(listener);
    }
    // Declared first, so it is built before the constructor body takes a path inside it.
    QTemporaryDir dir{QStringLiteral("/tmp/zdu-XXXXXX")};
    QByteArray path;
    int listener = -1;
    bool full = false;
    // Clients sitting in the listener's queue, kept open so the backlog stays full.
    std::vector<int> waiting;
};

} // namespace

void TstHLUSBChannel::openWaitsForAFullBacklog()
{
    FullBacklog backlog;
    QVERIFY(backlog.full);
    HLUSBChannel::setSocketPathForTesting(backlog.path);
    // Room is made while the open waits.
    std::thread acceptor([fd = backlog.listener] {
        ::poll(nullptr, 0, 200);
        // The poll with no descriptors only sleeps about 200 ms. Accepting one queued client then
        // frees a backlog slot, so the channel's pending connect can finish.
        const int accepted = ::accept(fd, nullptr, nullptr);
        if (accepted >= 0)
            ::close(accepted);
    });
    auto channel = HLUSBChannel::create();
    zd::Error error;
    // openOnQueue returns only when the connect has finished or failed, here within the default 5
    // s connect timeout.
    const bool opened = channel->openOnQueue(zd::Queue::main(), &error, nullptr);
    // The thread is joined before any QVERIFY can return early, because destroying a joinable
    // std::thread terminates the process.
    acceptor.join();
    QVERIFY2(opened, qPrintable(error.localizedDescription));
    QVERIFY(channel->valid());
    QVERIFY(channel->fileDescriptor() >= 0);
    channel->stop();
}

void TstHLUSBChannel::openTimesOutOnAFullBacklog()
{
    zd::ScopedTimeScale scale(0.02); // 5 s are 100 ms
    FullBacklog backlog;
    QVERIFY(backlog.full);
    HLUSBChannel::setSocketPathForTesting(backlog.path);
    const int before = openDescriptors();
    auto channel = HLUSBChannel::create();
    zd::Error error;
    // Nobody ever accepts, so the scaled 100 ms connect timeout runs out.
    QVERIFY(!channel->openOnQueue(zd::Queue::main(), &error, nullptr));
    QCOMPARE(error, posix(ETIMEDOUT));
    // Earlier tests' channels may still be closing theirs meanwhile; none may be left open here.
    QVERIFY(openDescriptors() <= before);
}

void TstHLUSBChannel::requestTimesOut()
{
    // At a hundredth of real time, the 10 s request timeout becomes 100 ms.
    zd::ScopedTimeScale scale(0.01);
    Rig rig;
    // With no listen reply set, the daemon leaves the request unanswered.
    rig.daemon.listenReply.reset();
    QVERIFY(rig.open());
    rig.channel->sendRequest(listen(), rig.request());
    QTRY_COMPARE(rig.log->requestErrors.size(), 1);
    QCOMPARE(rig.log->requestErrors[0], posix(ETIMEDOUT));
    QTRY_COMPARE(rig.log->ends, 1);
    // After the end, the timed-out request is not failed a second time.
    QCOMPARE(rig.log->requestErrors.size(), 1);
}

void TstHLUSBChannel::requestWithoutCallbackSendsNothing()
{
    Rig rig;
    QVERIFY(rig.open());
    // A request without a callback is dropped before any write and takes no tag. The next request
    // is therefore the daemon's only one and carries tag 1.
    rig.channel->sendRequest(listen(), nullptr);
    rig.channel->sendRequest(listen(), rig.request());
    QTRY_COMPARE(rig.log->replies.size(), 1);
    QCOMPARE(rig.daemon.requests().size(), 1);
    QCOMPARE(rig.daemon.requests()[0].tag, 1u);
}

void TstHLUSBChannel::unopenedChannelRefuses()
{
    Rig rig;
    // The rig's channel is replaced with a freshly created one that was never opened. Both calls
    // below fail at once with ENOTCONN, without waiting for the queue.
    rig.channel = HLUSBChannel::create();
    rig.channel->sendRequest(listen(), rig.request());
    rig.channel->sendDispatchData(QByteArray("x"), rig.write());
    QCOMPARE(rig.log->requestErrors, QList<zd::Error>{posix(ENOTCONN)});
    QCOMPARE(rig.log->writeErrors, QList<zd::Error>{posix(ENOTCONN)});
}

void TstHLUSBChannel::waitingRequestLimit()
{
    Rig rig;
    rig.daemon.listenReply.reset();
    QVERIFY(rig.open());
    // 128 requests may wait for replies. In small batches: a request's write counts against the
    // 64 writes in flight.
    constexpr int kWaitingRequests = 128;
    for (int i = 0; i < kWaitingRequests; ++i) {
        rig.channel->sendRequest(listen(), rig.request());
        if (i % 16 == 15)
            QTRY_COMPARE(rig.daemon.requests().size(), i + 1);
    }
    QVERIFY(rig.log->requestErrors.isEmpty());
    // The 129th request is refused at once with EAGAIN while the 128 keep waiting.
    rig.channel->sendRequest(listen(), rig.request());
    QCOMPARE(rig.log->requestErrors, QList<zd::Error>{posix(EAGAIN)});
    rig.sendProbe();
    QTRY_COMPARE(rig.log->writeErrors.size(), 1);
    // Stopping fails every waiting request once the channel has ended.
    rig.channel->stop();
    // Checked right after stop: only the earlier EAGAIN has been reported so far.
    QCOMPARE(rig.log->requestErrors.size(), 1);
    QTRY_COMPARE(rig.log->ends, 1);
    // 1 refusal plus 128 cancellations makes 129 errors.
    QCOMPARE(rig.log->requestErrors.size(), 1 + kWaitingRequests);
    QCOMPARE(rig.log->requestErrors.last(), posix(ECANCELED));
}

void TstHLUSBChannel::writesInFlightLimit()
{
    Rig rig;
    QVERIFY(rig.open());
    // The same whole packet, with tag 5, is written as raw data every time.
    const QByteArray packet = FakeUsbmuxd::packet(5, FakeUsbmuxd::xml({{QStringLiteral("MessageType"), QStringLiteral("Other")}}));
    // 64 writes in flight at most. Completions come on this thread's queue, so every write is
    // still in flight here.
    for (int i = 0; i < 64; ++i)
        rig.channel->sendDispatchData(packet, rig.write());
    QVERIFY(rig.log->writeErrors.isEmpty());
    rig.channel->sendDispatchData(packet, rig.write());
    // The 65th write is refused at once with EAGAIN, before any completion has run.
    QCOMPARE(rig.log->writeErrors, QList<zd::Error>{posix(EAGAIN)});
    // Then the 64 admitted writes complete: 1 refusal plus 64 successes makes 65.
    QTRY_COMPARE(rig.log->writeErrors.size(), 65);
    // Completed writes free their places.
    rig.channel->sendDispatchData(packet, rig.write());
    QTRY_COMPARE(rig.log->writeErrors.size(), 66);
    // The 66th callback is a success, showing that a place was freed.
    QVERIFY(rig.log->writeErrors.last().isNull());
}

void TstHLUSBChannel::bytesInFlightLimit()
{
    Rig rig;
    QVERIFY(rig.open());
    const qsizetype first = 16 * 1024 * 1024;
    // 16 MiB, half of the byte limit.
    rig.channel->sendDispatchData(QByteArray(first, 'a'), rig.write());
    // 32 MiB (33,554,432 bytes) in flight at most: exactly the room left is admitted.
    rig.channel->sendDispatchData(QByteArray(33554432 - first, 'b'), rig.write());
    QVERIFY(rig.log->writeErrors.isEmpty());
    // One byte over 32 MiB gives ENOBUFS at once.
    rig.channel->sendDispatchData(QByteArray(1, 'c'), rig.write());
    QCOMPARE(rig.log->writeErrors, QList<zd::Error>{posix(ENOBUFS)});
    rig.channel->stop();
    // Stop reports both in-flight writes during the call, without waiting for the queue, which
    // brings the count to 3.
    QCOMPARE(rig.log->writeErrors.size(), 3);
}

void TstHLUSBChannel::payloadLimit()
{
    Rig rig;
    QVERIFY(rig.open());
    // A payload of 16,777,200 bytes fills the largest packet, 16,777,216 with its header.
    rig.channel->sendPacketOfType(8, 1, 3, QByteArray(16777201, ' '), rig.write());
    QCOMPARE(rig.log->writeErrors, QList<zd::Error>{posix(EOVERFLOW)});
    rig.channel->sendPacketOfType(8, 1, 3, QByteArray(16777200, ' '), rig.write());
    // Moving 16 MiB through the socket can take longer than QTRY's default wait, hence 20 s.
    QTRY_COMPARE_WITH_TIMEOUT(rig.daemon.requests().size(), 1, 20000);
    // The daemon reads the header's length: 16,777,200 payload bytes plus 16.
    QCOMPARE(rig.daemon.requests()[0].length, quint32(16777216));
    QTRY_COMPARE(rig.log->writeErrors.size(), 2);
    QVERIFY(rig.log->writeErrors[1].isNull());
}

void TstHLUSBChannel::stopFailsEveryCallbackOnce()
{
    Rig rig;
    // With no reply, the request is still waiting when stop is called.
    rig.daemon.listenReply.reset();
    QVERIFY(rig.open());
    rig.channel->sendRequest(listen(), rig.request());
    rig.sendProbe();
    // The probe's write report is waited for and then cleared, so only the three writes below are
    // counted.
    QTRY_COMPARE(rig.log->writeErrors.size(), 1);
    rig.log->writeErrors.clear();
    // Completions run on this thread's queue: until it turns, these writes are in flight.
    for (int i = 0; i < 3; ++i)
        rig.channel->sendData(QByteArray(1000, 'w'), rig.write());
    rig.channel->stop();
    // Stop fails the in-flight writes at once with ECANCELED. The waiting request is failed only
    // after the end.
    QCOMPARE(rig.log->writeErrors, QList<zd::Error>(3, posix(ECANCELED)));
    QVERIFY(rig.log->requestErrors.isEmpty());
    QTRY_COMPARE(rig.log->ends, 1);
    // A stop that was asked for ends the channel with a null error.
    QVERIFY(rig.log->endError.isNull());
    QCOMPARE(rig.log->requestErrors, QList<zd::Error>{posix(ECANCELED)});
    // No write callback ran a second time.
    QCOMPARE(rig.log->writeErrors.size(), 3);
    // A write after the end is refused with ENOTCONN.
    rig.channel->sendData("late", rig.write());
    QCOMPARE(rig.log->writeErrors.last(), posix(ENOTCONN));
}

void TstHLUSBChannel::stalledWriteEndsTheChannel()
{
    // One second without progress (100 ms here), well inside the request's 10 s. At a fiftieth
    // of real time the request's 200 ms could run out first on a loaded machine, still filling
    // the socket's buffers, and end the write with another error.
    struct QuickStall : HLUSBChannel {
        // Overridden so that no progress for 1 s, instead of the default 5 s, ends the write.
        double writeNoProgressTimeout() const override { return 1; }
    };
    zd::ScopedTimeScale scale(0.1);
    // A daemon that never accepts nor reads: once the socket's buffers are full the write stalls.
    QTemporaryDir dir(QStringLiteral("/tmp/zdu-XXXXXX"));
    const QByteArray path = dir.filePath(QStringLiteral("idle")).toLocal8Bit();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A backlog of 4 lets the channel's connect complete even though accept is never called, so
    // the open succeeds.
    QCOMPARE(::listen(listener, 4), 0);
    // Closes the listener on every return, including one from a failed QCOMPARE.
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    Rig rig;
    // Set after the Rig is built, so this path is the one the open below uses.
    HLUSBChannel::setSocketPathForTesting(path);
    QVERIFY(rig.open(std::make_shared<QuickStall>()));
    rig.channel->sendRequest(listen(), rig.request());
    // 8 MiB is more than the socket's buffers take without a reader, so the write stalls part way.
    rig.channel->sendData(QByteArray(8 * 1024 * 1024, 's'), rig.write());
    QTRY_COMPARE(rig.log->ends, 1);
    // Only the stalled write reports, once, with ETIMEDOUT; the waiting request is cancelled when
    // the channel ends.
    QCOMPARE(rig.log->writeErrors.size(), 1);
    QCOMPARE(rig.log->writeErrors[0], posix(ETIMEDOUT));
    QCOMPARE(rig.log->writeErrors[0].localizedDescription,
             QStringLiteral("usbmux write made no progress before the deadline"));
    QCOMPARE(rig.log->requestErrors, QList<zd::Error>{posix(ECANCELED)});
}

// Registers the class with the shared test main; the moc include supplies its Q_OBJECT code.
ZD_REGISTER_TEST(TstHLUSBChannel)
#include "TstHLUSBChannel.moc"
