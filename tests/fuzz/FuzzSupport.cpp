#include "FuzzSupport.h"

#include "link/client/YKComPacket.h"
#include "link/client/YKStrictBase64.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zdfuzz {

void ensureApplication()
{
    // Never destroyed: the fuzzer ends the process from anywhere, and Qt's globals may be gone by
    // the time static objects are. The folder goes at exit all the same.
    static QGuiApplication* app = nullptr;
    static std::unique_ptr<QTemporaryDir> home;
    if (app)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Icons and caches the engine's replies make land in a folder of this run, not the user's.
    home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_RUNTIME_DIR", home->path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QDir(home->path()).filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(home->path()).filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", QDir(home->path()).filePath(QStringLiteral("data")).toLocal8Bit());
    static int argc = 1;
    static char name[] = "zd_fuzz";
    static char* argv[] = {name, nullptr};
    app = new QGuiApplication(argc, argv);
    // Each input logs what an engine would make it log; thousands of inputs a second of it would
    // only slow the run and bury a finding.
    if (qEnvironmentVariableIsEmpty("ZD_FUZZ_VERBOSE"))
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtFatalMsg) {
                std::fprintf(stderr, "fatal: %s\n", qPrintable(text));
                std::abort();
            }
        });
}

void check(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void drainEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

bool runEventsUntil(const std::function<bool()>& done, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > qint64(seconds) * 1000)
            return false;
        drainEvents();
        if (!done())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

std::thread servePeer(int listener, std::function<void(int connection)> serve)
{
    return std::thread([listener, serve = std::move(serve)] {
        pollfd incoming{listener, POLLIN, 0};
        if (::poll(&incoming, 1, 20000) <= 0)
            return;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        serve(connection);
        ::close(connection);
    });
}

void sendAndHangUp(int descriptor, QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(descriptor, bytes.data() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        at += n;
    }
    ::shutdown(descriptor, SHUT_WR);
}

QByteArray frameOf(QByteArrayView json)
{
    const qsizetype length = YKStrictBase64::encodedLength(json.size());
    QByteArray frame(length + 2, Qt::Uninitialized);
    YKStrictBase64::encodeInto(json, frame.data());
    frame[length] = YKComPacket::kDelimiter0;
    frame[length + 1] = YKComPacket::kDelimiter1;
    return frame;
}

QList<QByteArrayView> linesOf(QByteArrayView input)
{
    QList<QByteArrayView> lines;
    qsizetype from = 0;
    while (from <= input.size()) {
        qsizetype at = input.indexOf('\n', from);
        if (at < 0)
            at = input.size();
        lines.append(input.sliced(from, at - from));
        from = at + 1;
    }
    return lines;
}

} // namespace zdfuzz
