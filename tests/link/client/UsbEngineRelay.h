#pragma once

#include "link/client/YKComPacket.h"
#include "tests/link/channel/FakeUsbmuxd.h"
#include "tests/link/channel/FrameWire.h"

#include <QPointer>
#include <QTcpSocket>

#include <map>
#include <set>

// The device's side of the USB route in tests. The stand-in daemon refuses "Connect" to a device
// that is not plugged in (reply code 2); each stream it opens is joined to a new TCP connection
// to the engine simulator: frames of type 3004 from the client go to the engine as their payload,
// and every packet of the engine goes back as one frame of type 3004.
class UsbEngineRelay {
public:
    UsbEngineRelay(FakeUsbmuxd& daemon, quint16 enginePort) : m_daemon(daemon), m_enginePort(enginePort)
    {
        daemon.answer = [this](const FakeUsbmuxd::Request& r) {
            if (r.plist.value("MessageType").toString() != QLatin1String("Connect"))
                return false;
            connectDevices.append(r.plist.value("DeviceID").toLongLong());
            connectPorts.append(r.plist.value("PortNumber").toInt());
            if (m_plugged.count(r.plist.value("DeviceID").toLongLong()))
                return false;
            m_daemon.reply(r, {{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), 2}});
            return true;
        };
        daemon.onStreamStart = [this](int id) { open(id); };
        daemon.onStream = [this](int id, const QByteArray& bytes) { fromClient(id, bytes); };
        daemon.onStreamEnd = [this](int id) { close(id); };
    }
    ~UsbEngineRelay()
    {
        m_daemon.answer = nullptr;
        m_daemon.onStreamStart = nullptr;
        m_daemon.onStream = nullptr;
        m_daemon.onStreamEnd = nullptr;
        for (auto& [id, link] : m_links)
            delete link.engine;
    }

    // Plugged in, announced or not (a device already there when the client starts).
    void plug(qint64 device, bool announce = true)
    {
        m_plugged.insert(device);
        if (announce)
            m_daemon.broadcast({{QStringLiteral("MessageType"), QStringLiteral("Attached")},
                                {QStringLiteral("DeviceID"), device},
                                {QStringLiteral("Properties"),
                                 QVariantMap{{QStringLiteral("SerialNumber"), QStringLiteral("dev-%1").arg(device)}}}});
    }
    // Unplugged: announced, and every stream to it closed.
    void unplug(qint64 device)
    {
        m_plugged.erase(device);
        m_daemon.broadcast({{QStringLiteral("MessageType"), QStringLiteral("Detached")}, {QStringLiteral("DeviceID"), device}});
        m_daemon.closeStreams();
    }
    // Raw bytes to the client on every open stream, as a device might send them.
    void sendToClient(const QByteArray& bytes)
    {
        for (int id : m_daemon.streams())
            m_daemon.writeStream(id, bytes);
    }

    QList<qint64> connectDevices;
    QList<int> connectPorts;
    QList<framewire::Frame> clientFrames;

private:
    struct Link {
        QTcpSocket* engine = nullptr;
        framewire::Reader reader;
        QByteArray fromEngine;
    };

    void open(int id)
    {
        auto* socket = new QTcpSocket;
        m_links[id].engine = socket;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, id] { fromEngine(id); });
        socket->connectToHost(QStringLiteral("127.0.0.1"), m_enginePort);
    }
    void close(int id)
    {
        auto it = m_links.find(id);
        if (it == m_links.end())
            return;
        it->second.engine->abort();
        it->second.engine->deleteLater();
        m_links.erase(it);
    }
    void fromClient(int id, const QByteArray& bytes)
    {
        auto it = m_links.find(id);
        if (it == m_links.end())
            return;
        for (const auto& frame : it->second.reader.take(bytes)) {
            clientFrames.append(frame);
            if (frame.type == 3004)
                it->second.engine->write(frame.payload);
        }
    }
    void fromEngine(int id)
    {
        Link& link = m_links[id];
        link.fromEngine.append(link.engine->readAll());
        const char pair[2] = {YKComPacket::kDelimiter0, YKComPacket::kDelimiter1};
        const QByteArray delimiter(pair, 2);
        for (qsizetype end; (end = link.fromEngine.indexOf(delimiter)) >= 0;) {
            m_daemon.writeStream(id, framewire::frame(3004, 0, link.fromEngine.left(end + 2)));
            link.fromEngine.remove(0, end + 2);
        }
    }

    FakeUsbmuxd& m_daemon;
    quint16 m_enginePort;
    std::set<qint64> m_plugged;
    std::map<int, Link> m_links;
};
