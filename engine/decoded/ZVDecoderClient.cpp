#include "engine/decoded/ZVDecoderClient.h"

#include "engine/decoded/ZVBodyDecoderInterface.h"
#include "engine/decoded/ZVDecodedBody.h"
#include "platform/Queue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace {

const QString kServiceExecutable = QStringLiteral("BodyDecoder");
constexpr double kDefaultTimeout = 5.0;

// The class-level settings. The program sets them at launch on the main thread; the lock keeps a
// read from another thread sound all the same.
struct Settings {
    std::mutex mutex;
    std::optional<QString> serviceName;
    QString serviceDirectory;
    double timeout = kDefaultTimeout;
};

Settings& settings()
{
    static Settings s;
    return s;
}

// Stores `value` in one of the settings; false when it held that value already.
template <typename T>
bool storeSetting(T Settings::*field, const T& value)
{
    std::lock_guard lock(settings().mutex);
    if (settings().*field == value)
        return false;
    settings().*field = value;
    return true;
}

} // namespace

const QString ZVDecoderClient::kErrorDomain = QStringLiteral("ZVDecoderErrorDomain");

ZVDecoderClient& ZVDecoderClient::sharedClient()
{
    // Never destroyed: completions and timers may still refer to it while the program quits.
    static ZVDecoderClient* client = new ZVDecoderClient;
    return *client;
}

QString ZVDecoderClient::applicationIdentifier()
{
    return QStringLiteral("com.marvok.zeltodashboard");
}

QString ZVDecoderClient::defaultServiceName()
{
    return applicationIdentifier() + QStringLiteral(".BodyDecoder");
}

std::optional<QString> ZVDecoderClient::serviceName()
{
    std::lock_guard lock(settings().mutex);
    return settings().serviceName;
}

void ZVDecoderClient::setServiceName(const std::optional<QString>& name)
{
    // The connection belongs to the main thread, whichever thread names the service.
    if (storeSetting(&Settings::serviceName, name))
        zd::runOnMain([] { sharedClient().dropConnection(); });
}

QString ZVDecoderClient::serviceDirectory()
{
    std::lock_guard lock(settings().mutex);
    return settings().serviceDirectory.isEmpty() ? QCoreApplication::applicationDirPath()
                                                 : settings().serviceDirectory;
}

void ZVDecoderClient::setServiceDirectory(const QString& directory)
{
    if (storeSetting(&Settings::serviceDirectory, directory))
        zd::runOnMain([] { sharedClient().dropConnection(); });
}

double ZVDecoderClient::timeout()
{
    std::lock_guard lock(settings().mutex);
    return settings().timeout;
}

void ZVDecoderClient::setTimeout(double seconds)
{
    std::lock_guard lock(settings().mutex);
    // NaN is not above 0. An endless value is kept; the wait it makes is bounded where it is used.
    settings().timeout = seconds > 0 ? seconds : kDefaultTimeout;
}

zd::Error ZVDecoderClient::error(ErrorCode code)
{
    switch (code) {
    case NoService:
        return {kErrorDomain, code, QStringLiteral("no decoder service")};
    case ServiceFailed:
        return {kErrorDomain, code, QStringLiteral("the decoder crashed or did not answer")};
    case FailedTwice:
        return {kErrorDomain, code, QStringLiteral("this message made the decoder fail twice")};
    case TooLarge:
        return {kErrorDomain, code, QStringLiteral("too large to decode")};
    }
    return {kErrorDomain, code, QString()};
}

void ZVDecoderClient::completeLater(Completion completion, ErrorCode code)
{
    zd::Queue::main()->async([completion = std::move(completion), code] {
        if (completion)
            completion(std::nullopt, error(code));
    });
}

void ZVDecoderClient::decodeMessage(const QByteArray& message, bool response,
                                    const std::optional<QString>& contentType,
                                    const std::optional<QString>& key, Completion completion)
{
    if (!zd::Queue::main()->isCurrent()) {
        // All state of the client lives on the main thread; a call from elsewhere is made there.
        zd::Queue::main()->async([message, response, contentType, key,
                                  completion = std::move(completion)]() mutable {
            sharedClient().decodeMessage(message, response, contentType, key,
                                         std::move(completion));
        });
        return;
    }
    if (quint64(message.size()) > ZVDecoderMaximumInputLength) {
        completeLater(std::move(completion), TooLarge);
        return;
    }
    if (key && m_failures.value(*key) >= 2) {
        completeLater(std::move(completion), FailedTwice);
        return;
    }
    const std::shared_ptr<ZVDecoderConnection> current = connection();
    if (!current) {
        completeLater(std::move(completion), NoService);
        return;
    }

    const std::uint64_t request = ++m_nextRequest;
    m_pending[request] = Pending{std::move(completion), key};
    current->send(request, ZVBodyDecoderInterface::encodeRequest({message, response, contentType}));

    // Whole nanoseconds; a year stands for any longer wait, which would not fit.
    const double seconds = std::min(timeout(), 365.0 * 24 * 3600);
    const auto wait = std::chrono::nanoseconds(std::llround(seconds * 1e9));
    std::weak_ptr<ZVDecoderConnection> sentOn = current;
    zd::Queue::main()->after(wait, [this, request, sentOn] {
        if (!m_pending.count(request) || m_replied.count(request))
            return;
        afterReplies([this, request] { finish(request, std::nullopt, true); });
        // A service that let one request time out is not trusted with the next: the requests
        // still waiting on it fail, and the next request starts a fresh one.
        const auto connection = sentOn.lock();
        if (connection && connection == m_connection)
            connection->invalidate();
    });
}

std::shared_ptr<ZVDecoderConnection> ZVDecoderClient::connection()
{
    if (m_connection && m_connection->isValid())
        return m_connection;
    dropConnection();

    const QString executable = serviceExecutable();
    if (executable.isEmpty())
        return nullptr;
    auto connection = std::make_shared<ZVDecoderConnection>(executable);
    ZVDecoderConnection* raw = connection.get();
    connection->onReply = [this](std::uint64_t request, const QByteArray& payload) {
        readReply(request, payload);
    };
    connection->onInvalidated = [this, raw](const std::vector<std::uint64_t>& waiting) {
        if (m_connection.get() == raw)
            dropConnection();
        afterReplies([this, waiting] {
            for (const std::uint64_t request : waiting) {
                if (!m_replied.count(request))
                    finish(request, std::nullopt, true);
            }
        });
    };
    connection->onExit = [this](const ZVDecoderConnection::Exit& exit) {
        ++m_statistics.endings;
        m_statistics.lastEnding = exit;
    };
    if (!connection->start())
        return nullptr;
    ++m_statistics.launches;
    m_connection = std::move(connection);
    return m_connection;
}

QString ZVDecoderClient::serviceExecutable() const
{
    // Only this program's own service is known, and only as the executable installed with it:
    // nothing a caller or an engine sends can name a program to run.
    const std::optional<QString> name = serviceName();
    if (!name || name->isEmpty() || *name != defaultServiceName())
        return {};
    const QFileInfo executable(QDir(serviceDirectory()).filePath(kServiceExecutable));
    if (!executable.isFile() || !executable.isExecutable())
        return {};
    return executable.absoluteFilePath();
}

void ZVDecoderClient::dropConnection()
{
    if (!m_connection)
        return;
    // Released on a later pass: this may run inside one of the connection's own callbacks.
    auto connection = std::move(m_connection);
    connection->invalidate();
    zd::Queue::main()->async([connection] {});
}

void ZVDecoderClient::readReply(std::uint64_t request, const QByteArray& payload)
{
    if (!m_pending.count(request) || m_replied.count(request))
        return; // a late reply after a time-out, or a second one
    m_replied.insert(request);
    if (!m_replyQueue)
        m_replyQueue = zd::Queue::serial(QStringLiteral("ZVDecoderClient.replies"));
    // Turning a large reply into records takes tens of milliseconds: not on the main thread.
    m_replyQueue->async([this, request, payload] {
        // Nothing, or a reply the archive reader refuses, is the service's failure.
        std::optional<ZVDecodedBody> body = ZVBodyDecoderInterface::decodeReply(payload);
        zd::Queue::main()->async([this, request, body = std::move(body)]() mutable {
            m_replied.erase(request);
            const bool failed = !body;
            finish(request, std::move(body), failed);
        });
    });
}

void ZVDecoderClient::afterReplies(std::function<void()> work)
{
    if (m_replied.empty() || !m_replyQueue) {
        work();
        return;
    }
    m_replyQueue->async([work = std::move(work)] { zd::Queue::main()->async(work); });
}

void ZVDecoderClient::finish(std::uint64_t request, std::optional<ZVDecodedBody> body,
                             bool failed)
{
    const auto found = m_pending.find(request);
    if (found == m_pending.end())
        return; // already completed: a late reply, error or time-out
    Pending pending = std::move(found->second);
    m_pending.erase(found);
    if (failed) {
        if (pending.key)
            ++m_failures[*pending.key];
        if (pending.completion)
            pending.completion(std::nullopt, error(ServiceFailed));
        return;
    }
    if (pending.completion)
        pending.completion(std::move(body), zd::Error());
}
