/*
 * Wires a client's four callbacks to a receiver, each callback locking its weak reference for the
 * length of one call.
 */
#include "link/client/ZVYKComClientBridge.h"

#include "link/client/YKComClientManager.h"
#include "link/client/ZVComTransportReceiver.h"

void ZVYKComClientBridge::connectClient(YKComClientManager& client,
                                        const std::shared_ptr<ZVComTransportReceiver>& receiver)
{
    // The lambdas capture only this weak copy, so nothing the client stores owns the receiver.
    const std::weak_ptr<ZVComTransportReceiver> weak = receiver;
    client.setConnectCompleteBlock([weak] {
        if (auto r = weak.lock())
            r->transportDidConnect();
    });
    // The QString becomes an engaged optional, so the receiver always gets a message, empty when
    // the client gave none.
    client.setDisconnectBlock([weak](const QString& message) {
        if (auto r = weak.lock())
            r->transportDidDisconnectWithMessage(message);
    });
    client.setHandshakeFailBlock([weak](qint64 code, const QString& message) {
        if (auto r = weak.lock())
            r->transportHandshakeDidFailWithCode(code, message);
    });
    client.setReceiveBlock([weak](const YKComPacket& packet) {
        if (auto r = weak.lock())
            r->transportDidReceivePacket(packet);
    });
}
