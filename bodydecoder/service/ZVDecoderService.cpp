/*
 * Runs the decoder service process: the main function starts a watchdog, closes the sandbox, then
 * serves framed requests until the pipe closes. Each request is unpacked, size-checked, numbered
 * and decoded under the watchdog. The decoded body, or its absence, is encoded as the reply, and a
 * malformed or oversized request gets the absent reply.
 */
#include "bodydecoder/service/ZVDecoderService.h"

#include "bodydecoder/service/ZVDecoderPipeServer.h"
#include "bodydecoder/service/ZVDecoderServiceStartup.h"
#include "engine/decoded/ZVDecodedBody.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Exit statuses besides the watchdog's 3: no sandbox (never served), a broken pipe.
constexpr int kExitNoSandbox = 70;
constexpr int kExitPipeFailed = 74;

} // namespace

void ZVDecoderService::decodeMessage(const QByteArray& message, bool response,
                                     const std::optional<QString>& contentType, Reply reply)
{
    // A message too long to decode is answered as absent without taking a request number or arming
    // the watchdog.
    if (quint64(message.size()) > ZVDecoderMaximumInputLength) {
        reply(std::nullopt);
        return;
    }
    // The watchdog is armed with this request's number, and markFinished with the same number
    // follows once the decode returns.
    const std::uint64_t request = m_counters.takeRequestNumber();
    m_watchdog.arm(request);
    std::optional<ZVDecodedBody> body;
    {
        // Every temporary of the decode is gone when this scope ends, before the reply is made.
        body = m_decode(message, response, contentType);
    }
    m_counters.markFinished(request);
    reply(std::move(body));
}

QByteArray ZVDecoderService::handle(const QByteArray* payload)
{
    const std::optional<ZVBodyDecoderRequest> request =
        payload ? ZVBodyDecoderInterface::decodeRequest(*payload) : std::nullopt;
    if (!request)
        return ZVBodyDecoderInterface::encodeReply(std::nullopt);
    QByteArray answer;
    // The reply callback runs before decodeMessage returns, so answer is filled in when it is
    // returned.
    decodeMessage(request->message, request->response, request->contentType,
                  [&answer](std::optional<ZVDecodedBody> body) {
                      answer = ZVBodyDecoderInterface::encodeReply(body);
                  });
    return answer;
}

void ZVDecoderServiceMain(const ZVDecodeFunction& decode, const std::function<void()>& warmUp)
{
    ZVDecoderServiceCounters& counters = ZVDecoderServiceCounters::process();
    ZVDecoderWatchdog watchdog(counters, ZVDecoderWatchdog::kDefaultPeriod, [](std::uint64_t) {
        ZVDecoderWatchdog::exitImmediately(ZVDecoderWatchdog::kExitStatus);
    });
    if (!ZVDecoderServiceStartup::prepare(warmUp)) {
        // Never decode outside the sandbox.
        std::fputs("BodyDecoder: could not close the sandbox\n", stderr);
        ZVDecoderWatchdog::exitImmediately(kExitNoSandbox);
    }
    ZVDecoderService service(decode, counters, watchdog);
    ZVDecoderPipeServer server(STDIN_FILENO, STDOUT_FILENO,
                               ZVBodyDecoderInterface::kMaximumRequestLength);
    // True when the program closed the pipe and false when a read or write failed, giving exit
    // status 0 or kExitPipeFailed.
    const bool closedByProgram =
        server.serve([&service](const QByteArray* request) { return service.handle(request); });
    // Exit handlers would need more than the sandbox allows; nothing is left to flush.
    ZVDecoderWatchdog::exitImmediately(closedByProgram ? 0 : kExitPipeFailed);
}
