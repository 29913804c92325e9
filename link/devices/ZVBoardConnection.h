#pragma once

#include <memory>
#include <optional>

class ZVComTransport;
class ZVComTransportReceiver;

// What a board and its processer need of an engine connection.
class ZVBoardConnection {
public:
    virtual ~ZVBoardConnection() = default;

    // Binds the connection's events to `receiver` (held weakly) and starts connecting. May be
    // called again after stop(); the latest receiver gets the events.
    virtual void startWithReceiver(const std::shared_ptr<ZVComTransportReceiver>& receiver) = 0;
    // Ends the connection without any report.
    virtual void stop() = 0;
    // Where commands go.
    virtual std::shared_ptr<ZVComTransport> transport() const = 0;
    // Whether the engine can serve application icons; nothing when the connection cannot tell.
    virtual std::optional<bool> supportsProcessIcons() const { return std::nullopt; }
};
