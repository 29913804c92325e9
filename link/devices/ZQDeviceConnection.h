#pragma once

#include "link/devices/ZVBoardConnection.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>

class YKComClientManager;

// How to reach one engine, and the communication client that reaches it. The descriptor owns its
// client for its whole life: reconnecting starts the same descriptor, and so the same client,
// again. The password lives only here and in the client; it is never logged or shown.
class ZQDeviceConnection : public ZVBoardConnection {
public:
    enum Kind : qint64 {
        KindLocal = 0,   // the engine on this computer, over its Unix-domain socket
        KindHost = 1,    // any host over TCP
        KindUSB = 2,     // an iOS device through the USB multiplexer
        KindAndroid = 3, // an Android device through a debug-bridge port forward
    };

    ZQDeviceConnection();
    ~ZQDeviceConnection() override;

    static std::shared_ptr<ZQDeviceConnection> localConnection();
    static std::shared_ptr<ZQDeviceConnection> connectionToHost(const QString& host, qint64 port,
                                                                const QString& password);
    static std::shared_ptr<ZQDeviceConnection> connectionToUSBPort(qint64 port, const QString& password,
                                                                   std::optional<qint64> deviceID);
    static std::shared_ptr<ZQDeviceConnection> connectionToAndroidSerial(const QString& serial, qint64 port,
                                                                         const QString& password);

    // ZVBoardConnection
    void startWithReceiver(const std::shared_ptr<ZVComTransportReceiver>& receiver) override;
    void stop() override;
    std::shared_ptr<ZVComTransport> transport() const override;
    std::optional<bool> supportsProcessIcons() const override;

    // The local engine's socket: the newer of the two places the engine may put it, by
    // modification time; the first when neither is a socket. Only ever read.
    static QString localSocketPath();
    static QStringList localSocketPathCandidates();
    // Of `candidates`, the one that is a socket (not following links) with the latest modification
    // time, seconds then nanoseconds; an earlier candidate wins a tie; the first when none is.
    static QString newestSocket(const QStringList& candidates);

    qint64 kind() const { return m_kind; }
    void setKind(qint64 kind) { m_kind = kind; }
    QString host() const { return m_host; }
    void setHost(const QString& host) { m_host = host; }
    QString serial() const { return m_serial; }
    void setSerial(const QString& serial) { m_serial = serial; }
    QString password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    std::optional<qint64> deviceID() const { return m_deviceID; }
    void setDeviceID(std::optional<qint64> deviceID) { m_deviceID = deviceID; }
    qint64 port() const { return m_port; }
    void setPort(qint64 port) { m_port = port; }
    std::shared_ptr<YKComClientManager> client() const { return m_client; }
    void setClient(std::shared_ptr<YKComClientManager> client) { m_client = std::move(client); }

private:
    qint64 m_kind = KindLocal;
    QString m_host;
    QString m_serial;
    QString m_password;
    std::optional<qint64> m_deviceID;
    qint64 m_port = 0;
    std::shared_ptr<YKComClientManager> m_client;
};
