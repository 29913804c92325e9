#pragma once

#include <memory>

class YKComClientManager;
class ZVComTransportReceiver;

// Joins a communication client's four callbacks to a receiver. The receiver is held weakly so that
// a connection never keeps its board's processer alive; events for a receiver that is gone are
// dropped. A later call replaces the callbacks, so only the latest receiver hears the client.
class ZVYKComClientBridge {
public:
    static void connectClient(YKComClientManager& client,
                              const std::shared_ptr<ZVComTransportReceiver>& receiver);
};
