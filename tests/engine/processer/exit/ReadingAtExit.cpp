// A program that ends while an engine is still busy talking to it. The communication thread reads
// pushed lists without pause; were it still running once main returns, it would read them while
// the program's static objects and the libraries' are being destroyed (the tables of the record
// readers, the JSON reader's implementations, the device list's patterns): a use-after-free, or a
// call through a destroyed object. The program ends its queues as main does, then returns.
//
// A handler registered before any other static object was made runs after all of them are gone;
// it waits until the communication thread has either ended or read once more, and fails in the
// second case. Under AddressSanitizer, a reading during the destruction fails on its own.

#include "engine/processer/ZVDataProcesser.h"
#include "link/client/YKComPacket.h"
#include "link/devices/ZQADBHelper.h"
#include "platform/Queue.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Never destroyed, like the boards of the program.
struct Engine {
    std::shared_ptr<ZVDataProcesser> board;
    zd::QueuePtr communication;
    QList<QByteArray> frames;
    QString deviceList;
};
Engine* g_engine = nullptr;

std::atomic<long> g_readings{0};
std::atomic<long> g_readingsAtEnd{-1};
std::atomic<bool> g_threadEnded{false};

// Lives on the communication thread and goes with it.
class EndSignal : public QObject {
public:
    using QObject::QObject;
    ~EndSignal() override { g_threadEnded.store(true); }
};

// What the communication thread does while an engine pushes lists: read them, again and again.
void readPushedLists()
{
    for (const QByteArray& frame : std::as_const(g_engine->frames)) {
        if (const std::optional<YKComPacket> packet = YKComPacket::initWithData(frame))
            g_engine->board->transportDidReceivePacket(*packet);
    }
    if (ZQADBHelper::parseDeviceList(g_engine->deviceList).isEmpty()) {
        std::fprintf(stderr, "the device list reads empty\n");
        std::_Exit(2);
    }
    g_readings.fetch_add(1);
    g_engine->communication->async(readPushedLists);
}

QByteArray fileText(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::_Exit(2);
    }
    return file.readAll();
}

void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Registered before every other static object of the program is made, so it runs after all of
// them are destroyed.
struct CheckAtExit {
    CheckAtExit()
    {
        std::atexit([] {
            if (g_readingsAtEnd.load() < 0)
                return;
            waitUntil([] { return g_threadEnded.load() || g_readings.load() > g_readingsAtEnd.load(); });
            if (g_readings.load() > g_readingsAtEnd.load()) {
                std::fprintf(stderr, "the communication thread read packets after main returned\n");
                std::_Exit(1);
            }
        });
    }
};
__attribute__((init_priority(101))) CheckAtExit g_checkAtExit;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_engine = new Engine;
    g_engine->board = ZVDataProcesser::create();
    g_engine->communication = zd::Queue::serial(QStringLiteral("YKCM.Communication"));
    for (const char* seed : {ZD_SESSION_SEED, ZD_LISTS_SEED}) {
        for (const QByteArray& line : fileText(seed).split('\n')) {
            if (!line.isEmpty())
                g_engine->frames.append(line.toBase64() + "\xDB\xBC");
        }
    }
    // An error reply, whose text the board looks up among the program's own texts.
    g_engine->frames.append(QByteArray(R"({"c":-10,"i":99,"t":20,"d":{"tunnel_id":5}})").toBase64() + "\xDB\xBC");
    g_engine->deviceList = QString::fromUtf8(fileText(ZD_ADB_SEED));

    g_engine->communication->async([] {
        new EndSignal(g_engine->communication->context());
        readPushedLists();
    });
    waitUntil([] { return g_readings.load() > 0; });

    zd::Queue::closeAll();
    g_readingsAtEnd.store(g_readings.load());
    QCoreApplication::processEvents();
    return 0;
}
