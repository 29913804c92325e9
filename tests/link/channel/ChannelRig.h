#pragma once

#include "link/channel/HLUSBChannel.h"
#include "tests/link/channel/FakeUsbmuxd.h"

#include <QDir>
#include <QList>

#include <memory>
#include <optional>

namespace channeltest {

using Reply = std::optional<QVariantMap>;

// What a channel reported, shared with its callbacks so that late reports touch nothing freed.
struct Log {
    int ends = 0;
    zd::Error endError;
    QList<zd::Error> requestErrors;
    QList<QVariantMap> replies;
    QList<zd::Error> writeErrors;
};

// A channel of the stand-in daemon, opened on the main queue.
struct Rig {
    Rig()
    {
        HLUSBChannel::setSocketPathForTesting(daemon.path());
        started = daemon.start();
    }
    ~Rig()
    {
        if (channel)
            channel->stop();
    }
    bool open(std::shared_ptr<HLUSBChannel> made = nullptr)
    {
        channel = made ? std::move(made) : HLUSBChannel::create();
        auto l = log;
        return channel->openOnQueue(zd::Queue::main(), &openError, [l](const zd::Error& e) {
            ++l->ends;
            l->endError = e;
        });
    }
    HLUSBChannel::RequestCallback request()
    {
        auto l = log;
        return [l](const zd::Error& e, const Reply& reply) {
            if (e.isNull() && reply)
                l->replies.append(*reply);
            else
                l->requestErrors.append(e);
        };
    }
    HLUSBChannel::ErrorCallback write()
    {
        auto l = log;
        return [l](const zd::Error& e) { l->writeErrors.append(e); };
    }

    // A harmless packet whose write completes after every write issued before it: once its
    // callback has run, so have theirs.
    void sendProbe()
    {
        channel->sendPacket({{QStringLiteral("MessageType"), QStringLiteral("Probe")}}, 0, write());
    }

    FakeUsbmuxd daemon;
    bool started = false;
    std::shared_ptr<HLUSBChannel> channel;
    zd::Error openError;
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

inline QVariantMap listen() { return HLUSBChannel::packetDictionary(QStringLiteral("Listen"), std::nullopt); }

inline int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size()); }

inline zd::Error posix(int code) { return zd::Error::posix(code); }
inline zd::Error hub(qint64 code, const char* text) { return zd::Error(kHLUSBHubErrorDomain, code, QString::fromLatin1(text)); }

} // namespace channeltest
