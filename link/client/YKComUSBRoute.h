#pragma once

#include "platform/NotificationCenter.h"
#include "platform/Queue.h"

#include <QtGlobal>

#include <memory>
#include <optional>

class HLChannel;
class HLChannelDelegate;
class HLUSBHub;

// The iOS kind's part of a communication client: its own multiplexer hub, the attach and detach
// observers with the attach queue, the device wanted and the channel to it. Guarded by the
// client's lock.
struct YKComUSBRoute {
    static constexpr quint32 kPacketFrameType = 3004;
    static constexpr quint64 kMinPayload = 2;
    static constexpr quint64 kMaxPayload = 4194304;
    static constexpr double kRetryDelaySeconds = 1;

    std::shared_ptr<HLUSBHub> usbHub;
    zd::QueuePtr notConnectedQueue;
    zd::ObserverToken usbNC1; // attach
    zd::ObserverToken usbNC2; // detach
    std::optional<qint64> selectedDeviceID;
    std::optional<qint64> connectingToDeviceID;
    std::shared_ptr<HLChannel> connectedChannel;
    // The client's attempt generation the connected channel speaks for.
    quint64 channelGeneration = 0;
    bool usbRetry = false;
    quint64 usbConnectGeneration = 0;
    qint64 port = 0; // on the device: the engine's port + 1
    std::shared_ptr<HLChannelDelegate> delegate;
};

// What a stop takes out of the route under the lock; going out of scope, after the lock, it
// clears the channel's delegate, closes it and removes the observers.
struct YKComUSBTeardown {
    YKComUSBTeardown() = default;
    YKComUSBTeardown(YKComUSBTeardown&&) = default;
    YKComUSBTeardown& operator=(YKComUSBTeardown&&) = default;
    ~YKComUSBTeardown();

    std::shared_ptr<HLChannel> channel;
    zd::ObserverToken usbNC1;
    zd::ObserverToken usbNC2;
    zd::QueuePtr notConnectedQueue;
};
