#pragma once

#include "link/client/YKComPacket.h"

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <optional>

// What a board's processer hears from its engine connection. It lives beside the client rather
// than with the processer so that the connection descriptor (which binds a receiver on every start)
// can name it without the link layer depending on the engine layer.
//
// Calls arrive on the client's event thread (the "YKCM.Communication" queue for socket events, the
// caller's thread for failures found while starting, the sender's thread when a packet it sends
// cannot be encoded). Over one connection attempt a receiver gets
// at most one end report: a disconnect or a handshake failure, never both.
class ZVComTransportReceiver {
public:
    virtual ~ZVComTransportReceiver() = default;

    virtual void transportDidConnect() = 0;
    virtual void transportDidReceiveCommand(qint64 cmd, qint64 identifier, qint64 code,
                                            const std::optional<QString>& message,
                                            const std::optional<QJsonObject>& data) = 0;
    // Every received packet comes here first. A receiver that reads some replies' data from its
    // JSON text (YKComPacket::dataJson) takes them here; the rest it passes on as commands.
    virtual void transportDidReceivePacket(const YKComPacket& packet)
    {
        transportDidReceiveCommand(qint64(packet.cmd()), packet.id_(), packet.code(), packet.message(),
                                   packet.data());
    }
    // "" when the connection ended without a text.
    virtual void transportDidDisconnectWithMessage(const std::optional<QString>& message) = 0;
    virtual void transportHandshakeDidFailWithCode(qint64 code, const std::optional<QString>& message) = 0;
};
