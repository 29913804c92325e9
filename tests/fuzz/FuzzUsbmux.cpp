// What the USB multiplexing daemon sends a listening hub: 16-byte little-endian packet headers
// with property-list payloads (replies and "Attached" / "Detached" broadcasts), read from a real
// socket by the hub's connection. Whatever the daemon sends, the listen must end once the daemon
// hangs up, the table of attached devices must stay within its bounds at every change and be empty
// after the end, and the connect window's list made from the table must offer iOS devices only.
//
// Input: one byte (bit 0: the input answers the hub's "Listen" request itself; otherwise a stand-in
// daemon answers it with success and the rest follows as broadcasts), then the daemon's stream.

#include "FuzzSupport.h"

#include "link/channel/HLPropertyList.h"
#include "link/channel/HLUSBChannel.h"
#include "link/channel/HLUSBHub.h"
#include "link/devices/ZQDeviceDiscovery.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kListenAnswer[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\"><dict><key>MessageType</key><string>Result</string>"
    "<key>Number</key><integer>0</integer></dict></plist>\n";

// The stand-in daemon's socket, kept for the whole run; new hub connections go there.
int daemonSocket()
{
    static QTemporaryDir folder(QStringLiteral("/tmp/zdfuzz-XXXXXX"));
    static const int fd = [] {
        const QByteArray path = QDir(folder.path()).filePath(QStringLiteral("usbmuxd")).toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        zdfuzz::check(size_t(path.size()) < sizeof address.sun_path, "the daemon's socket path is too long");
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(s, 4) == 0;
        zdfuzz::check(ok, "no socket for the stand-in daemon");
        HLUSBChannel::setSocketPathForTesting(path);
        return s;
    }();
    return fd;
}

// Reads the hub's request and answers it with success under its tag.
void answerListen(int connection)
{
    char header[16];
    if (::recv(connection, header, sizeof header, MSG_WAITALL) != ssize_t(sizeof header))
        return;
    const quint32 length = qFromLittleEndian<quint32>(header);
    QByteArray payload(qsizetype(length > 16 && length < 65536 ? length - 16 : 0), Qt::Uninitialized);
    if (!payload.isEmpty() && ::recv(connection, payload.data(), size_t(payload.size()), MSG_WAITALL) != payload.size())
        return;
    const QByteArray plist(kListenAnswer, sizeof kListenAnswer - 1);
    char reply[16];
    qToLittleEndian<quint32>(quint32(16 + plist.size()), reply);
    qToLittleEndian<quint32>(1, reply + 4);
    qToLittleEndian<quint32>(8, reply + 8);
    std::memcpy(reply + 12, header + 12, 4);
    const QByteArray packet = QByteArray(reply, sizeof reply) + plist;
    [[maybe_unused]] const ssize_t sent = ::send(connection, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL);
}

struct Listen {
    bool startFailed = false;
    bool ended = false;
};

// The table as the hub hands it out, within its bounds, and what the connect window makes of it.
void checkTable(const HLUSBHub& hub)
{
    const QVariantList table = hub.attachedDevices();
    zdfuzz::check(table.size() <= HLUSBHub::kMaxAttachedDevices, "the hub keeps more devices than it may");
    quint64 bytes = 0;
    for (const QVariant& entry : table) {
        const std::optional<QByteArray> binary = hlplist::toBinary(entry);
        zdfuzz::check(binary && quint64(binary->size()) <= HLUSBHub::kMaxEntryBytes, "the hub keeps an oversized entry");
        bytes += quint64(binary->size());
    }
    zdfuzz::check(bytes <= HLUSBHub::kMaxAttachedBytes, "the hub's table is larger than it may be");
    for (const ZQDeviceInfo& device : ZQDeviceDiscovery::devicesFrom(table, {}))
        zdfuzz::check(!device.isAndroid() && !device.name.isEmpty(), "a USB device is offered without a name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    if (size < 1)
        return 0;
    const bool answersItself = data[0] & 1;
    const QByteArrayView stream = zdfuzz::viewOf(data + 1, size - 1);
    const int fd = daemonSocket();
    // One hub serves every input: each input is a new listen of it.
    static const std::shared_ptr<HLUSBHub> hub = HLUSBHub::create();

    std::thread daemon = zdfuzz::servePeer(fd, [answersItself, stream](int connection) {
        if (!answersItself)
            answerListen(connection);
        zdfuzz::sendAndHangUp(connection, stream);
    });

    auto listen = std::make_shared<Listen>();
    const zd::ObserverToken attached = zd::NotificationCenter::defaultCenter().addObserver(
        HLUSBDeviceDidAttachNotification, hub.get(), [](const zd::Notification&) { checkTable(*hub); });
    hub->listenOnQueue(
        zd::Queue::main(), [listen](const zd::Error& error) { listen->startFailed = !error.isNull(); },
        [listen](const zd::Error&) { listen->ended = true; });
    const bool over = zdfuzz::runEventsUntil([&] { return listen->ended || listen->startFailed; }, 30);
    daemon.join();
    zdfuzz::check(over, "the hub's listen did not end when the daemon hung up");
    zdfuzz::check(hub->attachedDevices().isEmpty(), "the hub keeps devices after its listen ended");
    zdfuzz::check(!hub->isListenerActive(), "the hub still listens after the daemon hung up");
    return 0;
}
