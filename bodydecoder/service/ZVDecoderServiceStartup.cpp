#include "bodydecoder/service/ZVDecoderServiceStartup.h"

#include "bodydecoder/service/ZVDecoderSandbox.h"

#include <QBuffer>
#include <QImageReader>
#include <QThreadPool>

#include <csignal>
#include <latch>
#include <memory>

bool ZVDecoderServiceStartup::prepare(const std::function<void()>& warmUp)
{
    if (!ZVDecoderSandbox::disableCoreFiles())
        return false;
    // Inherited descriptors go first, before anything of ours is open: what Qt opens for its own
    // threads afterwards (event-loop wake-ups) leads nowhere and must stay valid.
    if (!ZVDecoderSandbox::closeDescriptorsBeyondPipes())
        return false;
    std::signal(SIGPIPE, SIG_IGN);
    loadImagePlugins();
    startThreadPool();
    if (warmUp)
        warmUp();
    if (!ZVDecoderSandbox::limitAddressSpace(ZVDecoderSandbox::kAddressSpaceLimit))
        return false;
    return ZVDecoderSandbox::lockDown();
}

void ZVDecoderServiceStartup::loadImagePlugins()
{
    // Listing the formats only reads the plugins' metadata; a reader asked about one format
    // instantiates the plugin that handles it, and a reader without a format asks them all.
    // Plugins complain about the empty probe on the diagnostics stream; nothing is wrong.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QByteArray probe(64, '\0'); // long enough for every header check to fail quietly
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        QBuffer buffer;
        buffer.setData(probe);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        reader.canRead();
    }
    QBuffer buffer;
    buffer.setData(probe);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.canRead();
    qInstallMessageHandler(previous);
}

void ZVDecoderServiceStartup::startThreadPool()
{
    // Image conversion and smooth scaling split large images over the global thread pool. Its
    // threads are made here, all of them, and kept for good, so that decoding never has to make
    // a thread inside the sandbox.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int count = pool->maxThreadCount();
    // Each task holds its thread until all are running at once; the pool then keeps them idle.
    auto allRunning = std::make_shared<std::latch>(count + 1);
    for (int i = 0; i < count; ++i)
        pool->start([allRunning] { allRunning->arrive_and_wait(); });
    allRunning->arrive_and_wait();
}
