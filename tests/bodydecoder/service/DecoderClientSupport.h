#pragma once

// Requests to the decoder service through the program's shared client, as the client and sandbox
// tests send them.

#include "engine/decoded/ZVDecodedBody.h"
#include "engine/decoded/ZVDecoderClient.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

namespace decodertest {

// What one request's completion received, and how.
struct Outcome {
    int calls = 0;
    bool onMainThread = false;
    std::optional<ZVDecodedBody> body;
    zd::Error error;
    std::chrono::steady_clock::time_point sentAt;
    std::chrono::steady_clock::time_point completedAt;
};

// Sends one request; the returned outcome fills in when the completion runs.
inline std::shared_ptr<Outcome> send(const QByteArray& message, std::optional<QString> key = std::nullopt,
                              bool response = true,
                              std::optional<QString> contentType = std::nullopt)
{
    auto outcome = std::make_shared<Outcome>();
    outcome->sentAt = std::chrono::steady_clock::now();
    ZVDecoderClient::sharedClient().decodeMessage(
        message, response, contentType, key,
        [outcome](std::optional<ZVDecodedBody> body, const zd::Error& error) {
            ++outcome->calls;
            outcome->completedAt = std::chrono::steady_clock::now();
            outcome->onMainThread = QThread::currentThread() == qApp->thread();
            outcome->body = std::move(body);
            outcome->error = error;
        });
    return outcome;
}

inline QString uniqueKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

inline qint64 errorCode(const std::shared_ptr<Outcome>& outcome)
{
    return outcome->error.code;
}

// The builds of the service the sandbox tests run against: this build's own and, when this build
// has sanitizers (whose runtime needs a wider allow-list), the one beside it without them, whose
// sandbox keeps exactly the rules that ship.
struct ServiceBuild {
    const char* name;
    QString shipped; // the folder of the shipped BodyDecoder
    QString test;    // the folder of the test build of the service
    bool sanitized;
};

inline QList<ServiceBuild> serviceBuilds()
{
    const ServiceBuild plain{"shipped rules", QStringLiteral(ZD_PLAIN_DECODER_SERVICE_DIR),
                             QStringLiteral(ZD_PLAIN_TEST_DECODER_SERVICE_DIR), false};
#if defined(__SANITIZE_ADDRESS__)
    return {{"sanitizers", QCoreApplication::applicationDirPath(),
             QStringLiteral(ZD_TEST_DECODER_SERVICE_DIR), true},
            plain};
#else
    return {plain};
#endif
}

inline const auto& stats()
{
    return ZVDecoderClient::sharedClient().statistics();
}

// Points the shared client at the test build of the service.
inline void useTestService()
{
    ZVDecoderClient::setServiceDirectory(ZD_TEST_DECODER_SERVICE_DIR);
}

// The service the program ships, found the usual way.
inline void useShippedService()
{
    ZVDecoderClient::setServiceDirectory(QString());
}

// For tests about what a heavy decode gives, not about the time-out: a sanitized build decoding
// megabytes on a loaded machine can take longer than the default five seconds.
inline void allowSlowDecode()
{
    ZVDecoderClient::setTimeout(20.0);
}

// What every test starts from: the default name and time-out, and the test build.
inline void resetClient()
{
    ZVDecoderClient::setServiceName(ZVDecoderClient::defaultServiceName());
    ZVDecoderClient::setTimeout(5.0);
    useTestService();
}

} // namespace decodertest
