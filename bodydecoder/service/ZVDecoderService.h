#pragma once

#include "bodydecoder/service/ZVDecoderServiceCounters.h"
#include "bodydecoder/service/ZVDecoderWatchdog.h"
#include "engine/decoded/ZVBodyDecoderInterface.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The decode step the service runs for one accepted message. The shipped service decodes with
// the body decoder; test builds of the service put their own behaviour here.
using ZVDecodeFunction = std::function<ZVDecodedBody(
    const QByteArray& message, bool response, const std::optional<QString>& contentType)>;

// The service object of the pipe's one connection. A call refuses a message over the size limit,
// numbers the request, arms its watchdog, decodes, marks the request finished and replies with the
// body, once, before it returns.
class ZVDecoderService : public ZVBodyDecoderXPC {
public:
    ZVDecoderService(ZVDecodeFunction decode, ZVDecoderServiceCounters& counters,
                     ZVDecoderWatchdog& watchdog)
        : m_decode(std::move(decode)), m_counters(counters), m_watchdog(watchdog) {}

    // The reply payload for one request payload; absent stands for a request too large to read.
    QByteArray handle(const QByteArray* request);

    void decodeMessage(const QByteArray& message, bool response,
                       const std::optional<QString>& contentType, Reply reply) override;

private:
    ZVDecodeFunction m_decode;
    ZVDecoderServiceCounters& m_counters;
    ZVDecoderWatchdog& m_watchdog;
};

// The whole service process: start-up with `warmUp`, the sandbox, then serving the pipe on
// standard input and output until the program closes it; the process ends there.
[[noreturn]] void ZVDecoderServiceMain(const ZVDecodeFunction& decode,
                                      const std::function<void()>& warmUp);
