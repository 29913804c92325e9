// The communication client's handshake and established states, fed the frames an engine sends.
// The client is driven through processReceivedData without a socket: after stop() it awaits the
// greeting as a fresh connection would, and with no socket its replies go nowhere. One client
// serves every input; stop() at the start of each input makes it new again.
//
// Input: one byte (bit 0: first run the engine's side of a good handshake, so the rest reaches an
// established client; bit 1: the lines are whole frames as received rather than JSON texts framed
// here), then lines, each one frame.

#include "FuzzSupport.h"

#include "link/client/YKComClientManager.h"
#include "link/client/YKComHandshake.h"

#include <cstdint>
#include <memory>

namespace {

struct Reports {
    int connected = 0;
    int disconnects = 0;
    int failures = 0;
    int packets = 0;
};

Reports g_reports;

YKComClientManager& client()
{
    static const std::shared_ptr<YKComClientManager> instance = [] {
        auto c = YKComClientManager::create();
        c->setConnectCompleteBlock([] { ++g_reports.connected; });
        c->setDisconnectBlock([](const QString&) { ++g_reports.disconnects; });
        c->setHandshakeFailBlock([](qint64, const QString&) { ++g_reports.failures; });
        c->setReceiveBlock([](const YKComPacket&) { ++g_reports.packets; });
        return c;
    }();
    return *instance;
}

void deliver(QByteArrayView json)
{
    client().processReceivedData(zdfuzz::frameOf(json));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    if (size < 1)
        return 0;
    YKComClientManager& c = client();
    c.stop();
    g_reports = {};
    zdfuzz::check(c.state() == YKComClientManager::StateNotEstablished,
                  "a stopped client does not await a greeting");

    if (data[0] & 1) {
        deliver(QByteArray(R"({"v":1,"c":1,"i":0,"m":")") + YKComHandshake::kGreetingToken.data() + "\"}");
        deliver(R"({"v":1,"c":2,"i":1})");
        deliver(R"({"v":1,"c":1,"i":2,"d":{}})");
        zdfuzz::check(c.state() == YKComClientManager::StateEstablished,
                      "a good handshake does not establish the client");
        zdfuzz::check(g_reports.connected == 1 && g_reports.packets == 1,
                      "an established client did not report its connection once");
    }
    const bool raw = data[0] & 2;
    for (const QByteArrayView line : zdfuzz::linesOf(zdfuzz::viewOf(data + 1, size - 1))) {
        const Reports before = g_reports;
        const bool established = c.state() == YKComClientManager::StateEstablished;
        const QByteArray frame = raw ? line.toByteArray() : zdfuzz::frameOf(line);
        const bool decodes = YKComPacket::initWithData(frame).has_value();
        c.processReceivedData(frame);
        // A frame that does not decode ends the attempt with exactly one report, in any state.
        if (!decodes)
            zdfuzz::check(g_reports.disconnects == before.disconnects + 1 &&
                              c.state() == YKComClientManager::StateNotEstablished,
                          "a malformed frame did not end the attempt with one report");
        // An established client hands on every packet that decodes.
        if (established && decodes)
            zdfuzz::check(g_reports.packets == before.packets + 1, "an established client lost a packet");
    }
    c.stop();
    zdfuzz::drainEvents();
    return 0;
}
