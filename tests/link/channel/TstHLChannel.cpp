/*
 * Tests the frame channel end to end. A rig points the USB channel at a local daemon socket,
 * connects a channel to a device port through the hub, and plays the device's side by writing raw
 * frames and parsing what arrives. RecordingDelegate collects what the channel reports, and
 * Outcomes collects completion errors. Each test drives the channel from the main thread and polls
 * those lists with QTRY or qWaitFor, which process events so the channel's main-queue work runs
 * during the wait. The cases cover framing in both directions, end errors, send limits, closing,
 * connect refusals, and a listener on IPv4 loopback.
 */
#include "link/channel/HLChannel.h"
#include "link/channel/HLUSBHub.h"

#include "tests/common/TestMain.h"
#include "tests/link/channel/FakeUsbmuxd.h"
#include "tests/link/channel/FrameWire.h"

#include <QTest>

#include <cerrno>

namespace {

// Writes down what a channel tells its owner; refuses frames of type 77.
class RecordingDelegate : public HLChannelDelegate {
public:
    // Formats each delivered frame as "type/tag payload" so a test can compare the whole history
    // as one string list. A null payload is written as <absent>, which is how a frame of size 0
    // arrives.
    void ioFrameChannelDidReceiveFrame(const std::shared_ptr<HLChannel>&, quint32 type, quint32 tag,
                                       const std::shared_ptr<HLData>& payload) override
    {
        frames.append(QStringLiteral("%1/%2 %3").arg(type).arg(tag).arg(
            payload ? QString::fromLatin1(payload->dispatchData()) : QStringLiteral("<absent>")));
    }
    // Answering false for type 77 makes the channel skip that frame's payload unread.
    // framesBothWaysOverTheHub sends such a frame to check this.
    bool ioFrameChannelShouldAcceptFrame(const std::shared_ptr<HLChannel>&, quint32 type, quint32, quint32) override
    {
        return type != 77;
    }
    // Counts ends so tests can show the channel ends exactly once. endError keeps only the latest
    // error; a null one means a clean end.
    void ioFrameChannelDidEnd(const std::shared_ptr<HLChannel>&, const zd::Error& error) override
    {
        ++ends;
        endError = error;
    }
    // The list holds shared pointers, so every accepted channel stays alive until the test clears
    // it. ipv4ListenerAndConnect first removes their delegates.
    void ioFrameChannelDidAcceptConnection(const std::shared_ptr<HLChannel>&, const std::shared_ptr<HLChannel>& accepted,
                                           const HLAddress& address) override
    {
        this->accepted.append(accepted);
        peers.append(address);
    }

    QStringList frames;
    int ends = 0;
    zd::Error endError;
    QList<std::shared_ptr<HLChannel>> accepted;
    QList<HLAddress> peers;
};

// Completion errors are kept in arrival order, and a null error means success. The callback holds
// a raw pointer to this object, so it must not run after the Outcomes is gone.
struct Outcomes {
    QList<zd::Error> list;
    HLChannel::Callback callback()
    {
        return [this](const zd::Error& e) { list.append(e); };
    }
};

// A device port behind the stand-in daemon: the test plays the device's side of each stream.
struct DeviceRig {
    // Sets the socket path to the daemon's before starting it and before creating the hub and
    // channel. The stream handler runs reader.take on each chunk the daemon gets and appends the
    // frames it yields to received. It also remembers the last stream written to.
    DeviceRig()
    {
        HLUSBChannel::setSocketPathForTesting(daemon.path());
        started = daemon.start();
        daemon.onStream = [this](int connection, const QByteArray& bytes) {
            lastStream = connection;
            for (const auto& f : reader.take(bytes))
                received.append(f);
        };
        hub = HLUSBHub::create();
        channel = HLChannel::channelWithDelegate(delegate);
    }
    // Clears the delegate before closing, so no report caused by the close reaches the delegate
    // that dies with the rig.
    ~DeviceRig()
    {
        channel->setDelegate(nullptr);
        channel->close();
    }
    // Connects to port 1234 on device 5. It succeeds only if the callback arrives, the callback
    // carries a null error, and the daemon then holds an open stream.
    bool connect()
    {
        Outcomes connected;
        channel->connectToPort(1234, hub, 5, connected.callback());
        return QTest::qWaitFor([&] { return !connected.list.isEmpty(); }) && connected.list.first().isNull() &&
               QTest::qWaitFor([&] { return !daemon.streams().isEmpty(); });
    }
    // Writes to the first stream the daemon holds. If there is none, value(0) gives 0.
    void peerSend(const QByteArray& bytes) { daemon.writeStream(daemon.streams().value(0), bytes); }

    FakeUsbmuxd daemon;
    bool started = false;
    std::shared_ptr<HLUSBHub> hub;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<HLChannel> channel;
    framewire::Reader reader;
    QList<framewire::Frame> received;
    int lastStream = 0;
};

} // namespace

class TstHLChannel : public QObject {
    Q_OBJECT
private slots:
    void framesBothWaysOverTheHub();
    void frameLoopErrorIsTheEndError();
    void sendLimits();
    void closeFailsPendingWritesOnce();
    void connectRefusals();
    void hubRefusalReturnsToClosed();
    void startAfterCloseIsCancelled();
    void ipv4ListenerAndConnect();
};

// Checks that the connect request the daemon saw names device 5 and the port as the hub converts
// it. It then exchanges frames both ways and ends with a frame of type 0.
void TstHLChannel::framesBothWaysOverTheHub()
{
    DeviceRig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.connect());
    QVERIFY(rig.channel->isConnected());
    QCOMPARE(rig.channel->connState(), quint8(HLChannel::kConnStateConnected));
    // The last request the daemon received is the connect for this stream, and its plist carries
    // the device and the converted port.
    const QVariantMap connect = rig.daemon.requests().last().plist;
    QCOMPARE(connect.value("DeviceID").toLongLong(), 5);
    QCOMPARE(connect.value("PortNumber").toInt(), int(HLUSBHub::portNumberForPort(1234)));

    // A refused frame is skipped unread; an empty one comes without payload.
    rig.peerSend(framewire::frame(3004, 1, "abc") + framewire::frame(77, 2, "skipped") + framewire::frame(8, 3));
    // Frame 77 is skipped, so exactly two frames are delivered, in the order sent.
    QTRY_COMPARE(rig.delegate->frames, QStringList({"3004/1 abc", "8/3 <absent>"}));

    Outcomes sent;
    rig.channel->sendFrame(3004, 999, QByteArray("hello"), sent.callback());
    // A nullopt payload sends only the header, and the device side reads it as an empty payload.
    rig.channel->sendFrame(3005, 898, std::nullopt, sent.callback());
    QTRY_COMPARE(rig.received.size(), 2);
    QCOMPARE(rig.received[0].type, quint32(3004));
    QCOMPARE(rig.received[0].tag, quint32(999));
    QCOMPARE(rig.received[0].payload, QByteArray("hello"));
    QCOMPARE(rig.received[1].type, quint32(3005));
    QVERIFY(rig.received[1].payload.isEmpty());
    QTRY_COMPARE(sent.list.size(), 2);
    QVERIFY(sent.list[0].isNull() && sent.list[1].isNull());

    // A frame of type 0 ends the connection without being delivered.
    rig.peerSend(framewire::frame(0, 4, "bye") + framewire::frame(3004, 5, "late"));
    // The frame after type 0 is never delivered: frames still holds two entries, and the end error
    // is null.
    QTRY_COMPARE(rig.delegate->ends, 1);
    QVERIFY(rig.delegate->endError.isNull());
    QCOMPARE(rig.delegate->frames.size(), 2);
    QCOMPARE(rig.channel->connState(), quint8(HLChannel::kConnStateNone));
    // Waits a little longer to show the end is not reported a second time.
    QTest::qWait(50);
    QCOMPARE(rig.delegate->ends, 1);
}

void TstHLChannel::frameLoopErrorIsTheEndError()
{
    DeviceRig rig;
    QVERIFY(rig.connect());
    // The device closing the stream after a bad header must not hide the header's error.
    rig.peerSend(framewire::header(3004, 1, 0, 7));
    QTRY_COMPARE(rig.delegate->ends, 1);
    // The fourth argument of framewire::header is the version, as in TstHLProtocol's "version 2"
    // row. Version 7 gives the same protocol-domain code 0 that readsOneHeader checks.
    QCOMPARE(rig.delegate->endError.domain, kHLProtocolErrorDomain);
    QCOMPARE(rig.delegate->endError.code, qint64(0));
    QVERIFY(!rig.channel->isConnected());
}

// Checks the refusals of sendFrame: EPERM before a stream exists, EAGAIN once 64 frames are
// pending, and ENOBUFS when the pending bytes would pass 64 MiB. Each refusal calls back before
// sendFrame returns, so its count is compared without waiting.
void TstHLChannel::sendLimits()
{
    DeviceRig rig;
    Outcomes early;
    // No callback here; the state is polled below instead.
    rig.channel->connectToPort(1234, rig.hub, 5, nullptr);
    rig.channel->sendFrame(1, 1, QByteArray("x"), early.callback()); // no stream yet
    QCOMPARE(early.list.size(), 1);
    QCOMPARE(early.list.first().code, qint64(EPERM));
    QTRY_VERIFY(!rig.daemon.streams().isEmpty());
    QTRY_COMPARE(rig.channel->connState(), quint8(HLChannel::kConnStateConnected));

    // Completions run on this thread: none comes while the sends are made.
    Outcomes sent;
    // These 64 sends fill the pending-frame limit. No completion can run while this loop keeps the
    // main thread busy.
    for (int i = 0; i < 64; ++i)
        rig.channel->sendFrame(1, quint32(i), QByteArray("x"), sent.callback());
    Outcomes refused;
    rig.channel->sendFrame(1, 64, QByteArray("x"), refused.callback());
    QCOMPARE(refused.list.size(), 1);
    QCOMPARE(refused.list.first().code, qint64(EAGAIN));
    QTRY_COMPARE(sent.list.size(), 64);
    // Once all 64 have completed, the queue is empty again, and this send is accepted; its success
    // arrives later.
    rig.channel->sendFrame(1, 65, QByteArray("x"), refused.callback());
    QTRY_COMPARE(refused.list.size(), 2);
    QVERIFY(refused.list.last().isNull());

    // 64 MiB (67,108,864 bytes) in flight at most, the 16-byte header included.
    constexpr qsizetype kMaxInFlight = 67108864;
    // A payload of 67,108,849 bytes plus the 16-byte header is 67,108,865, one byte over the
    // limit, so it is refused at once.
    rig.channel->sendFrame(1, 66, QByteArray(kMaxInFlight - 16 + 1, 'y'), refused.callback());
    QCOMPARE(refused.list.size(), 3);
    QCOMPARE(refused.list.last().code, qint64(ENOBUFS));
    // Exactly the room left is admitted, so one more byte is not.
    rig.channel->sendFrame(1, 67, QByteArray(kMaxInFlight - 16, 'y'), nullptr);
    // Frame 67 filled the limit exactly (67,108,848 + 16 bytes), so even a 1-byte payload with its
    // header is refused.
    rig.channel->sendFrame(1, 68, QByteArray("z"), refused.callback());
    QCOMPARE(refused.list.size(), 4);
    QCOMPARE(refused.list.last().code, qint64(ENOBUFS));
}

// Closing with true fails every pending write with ECANCELED before closeWithFlags returns, and
// the call returns true. A second close returns false, and the delegate hears one end.
void TstHLChannel::closeFailsPendingWritesOnce()
{
    DeviceRig rig;
    QVERIFY(rig.connect());
    Outcomes sent;
    // A 1 MiB payload keeps the first write pending, so both writes are still in flight when the
    // close comes.
    rig.channel->sendFrame(1, 1, QByteArray(1 << 20, 'p'), sent.callback());
    rig.channel->sendFrame(1, 2, QByteArray("q"), sent.callback());
    QVERIFY(rig.channel->closeWithFlags(true, nullptr, zd::Error()));
    QCOMPARE(sent.list.size(), 2);
    for (const zd::Error& e : sent.list) {
        QCOMPARE(e.code, qint64(ECANCELED));
        QCOMPARE(e.localizedDescription, QStringLiteral("Channel write was cancelled"));
    }
    // Closing again does nothing; the writes' own completions call nobody.
    QVERIFY(!rig.channel->closeWithFlags(true, nullptr, zd::Error()));
    QTRY_COMPARE(rig.delegate->ends, 1); // the hub's end of the closed connection, once
    // Leaves time for any late completion or second end to arrive before counting again.
    QTest::qWait(50);
    QCOMPARE(sent.list.size(), 2);
    QCOMPARE(rig.delegate->ends, 1);
}

// A second connect on a connected channel is refused at once with EPERM and leaves the connection
// up.
void TstHLChannel::connectRefusals()
{
    DeviceRig rig;
    QVERIFY(rig.connect());
    Outcomes again;
    rig.channel->connectToPort(1234, rig.hub, 5, again.callback());
    QCOMPARE(again.list.size(), 1);
    QCOMPARE(again.list.first().code, qint64(EPERM));
    QVERIFY(rig.channel->isConnected());
}

void TstHLChannel::hubRefusalReturnsToClosed()
{
    DeviceRig rig;
    // With connectReply set to 3, the daemon refuses the connect. The failure arrives in the hub's
    // error domain and leaves the channel in state none.
    rig.daemon.connectReply = 3;
    Outcomes connected;
    rig.channel->connectToPort(1234, rig.hub, 5, connected.callback());
    QTRY_COMPARE(connected.list.size(), 1);
    QCOMPARE(connected.list.first().domain, kHLUSBHubErrorDomain);
    QCOMPARE(rig.channel->connState(), quint8(HLChannel::kConnStateNone));
    // A port the hub refuses at once, and a closed channel can connect again.
    Outcomes refused;
    // 65536 is one past the largest 16-bit port, so the hub refuses it synchronously with EINVAL.
    rig.channel->connectToPort(65536, rig.hub, 5, refused.callback());
    QCOMPARE(refused.list.size(), 1);
    QCOMPARE(refused.list.first().code, qint64(EINVAL));
    QCOMPARE(rig.channel->connState(), quint8(HLChannel::kConnStateNone));
    // Neither failed connect is reported to the delegate as an end.
    QCOMPARE(rig.delegate->ends, 0);
}

// Closing right after connectToPort cancels the pending connect. Its callback gets ECANCELED, and
// the daemon's stream for it goes away.
void TstHLChannel::startAfterCloseIsCancelled()
{
    DeviceRig rig;
    Outcomes connected;
    rig.channel->connectToPort(1234, rig.hub, 5, connected.callback());
    rig.channel->close();
    QTRY_COMPARE(connected.list.size(), 1);
    QCOMPARE(connected.list.first().code, qint64(ECANCELED));
    QCOMPARE(rig.channel->connState(), quint8(HLChannel::kConnStateNone));
    // The stream the daemon opened for it is closed.
    QTRY_VERIFY(rig.daemon.streams().isEmpty());
}

void TstHLChannel::ipv4ListenerAndConnect()
{
    auto serverDelegate = std::make_shared<RecordingDelegate>();
    auto server = HLChannel::channelWithDelegate(serverDelegate);
    Outcomes listening;
    // Port 0 lets the system choose. listenOnPort reports before returning, and listeningPort then
    // gives the chosen number.
    server->listenOnPort(0, QStringLiteral("127.0.0.1"), listening.callback());
    QCOMPARE(listening.list.size(), 1);
    QVERIFY(listening.list.first().isNull());
    QVERIFY(server->isListening());
    QVERIFY(server->listeningPort() > 0);

    auto clientDelegate = std::make_shared<RecordingDelegate>();
    auto client = HLChannel::channelWithDelegate(clientDelegate);
    Outcomes connected;
    // This overload takes an address string instead of a hub and device.
    client->connectToPort(server->listeningPort(), QStringLiteral("127.0.0.1"), connected.callback());
    QTRY_COMPARE(connected.list.size(), 1);
    QVERIFY(connected.list.first().isNull());
    QTRY_COMPARE(serverDelegate->accepted.size(), 1);
    QCOMPARE(serverDelegate->peers.first().name, QStringLiteral("127.0.0.1"));

    client->sendFrame(1, 5, QByteArray("ping"), nullptr);
    QTRY_COMPARE(serverDelegate->frames, QStringList({"1/5 ping"}));
    // Replies on the accepted channel that the server delegate holds.
    serverDelegate->accepted.first()->sendFrame(2, 6, QByteArray("pong"), nullptr);
    QTRY_COMPARE(clientDelegate->frames, QStringList({"2/6 pong"}));

    // The client going away is the end of the accepted connection.
    client->setDelegate(nullptr);
    client->close();
    QTRY_COMPARE(serverDelegate->ends, 1);
    // Closing the server stops the listener; the accepted channels are dealt with separately
    // below.
    server->close();
    QVERIFY(!server->isListening());
    // Removes the accepted channels' delegates before dropping them, so none of them reports into
    // serverDelegate later.
    for (const auto& accepted : serverDelegate->accepted)
        accepted->setDelegate(nullptr);
    serverDelegate->accepted.clear();

    Outcomes refused;
    // The closed client accepts a new connect call, and an unparsable address fails synchronously
    // with EINVAL.
    client->connectToPort(1, QStringLiteral("not an address"), refused.callback());
    QCOMPARE(refused.list.size(), 1);
    QCOMPARE(refused.list.first().code, qint64(EINVAL));
}

// Registers the class with the shared test runner. The moc include supplies the Q_OBJECT code for
// a class declared in this source file.
ZD_REGISTER_TEST(TstHLChannel)
#include "TstHLChannel.moc"
