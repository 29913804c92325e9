#pragma once

#include "engine/decoded/ZVDecodedBody.h"
#include "engine/decoded/ZVDecoderConnection.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace zd {
class Queue;
}

// The program's one client of the body decoder service. A caller hands it the bytes of one
// captured message; the client sends them to the service (a child process started on first need
// from the executable installed beside the program) and calls back on the main queue, exactly
// once, with the decoded body or an error in "ZVDecoderErrorDomain":
//   1 no service could be reached, 2 the service crashed, ended, gave nothing or did not answer
//   in time, 3 the message's key already made the service fail twice, 4 the message is too large.
// Requests are bounded in size and time; a service that crashed or was ended by its watchdog is
// replaced by a fresh one at the next request. All state lives on the main thread.
class ZVDecoderClient {
public:
    // Either a body and no error, or no body and an error. The body is the caller's own copy.
    using Completion =
        std::function<void(std::optional<ZVDecodedBody> body, const zd::Error& error)>;

    static ZVDecoderClient& sharedClient();

    // The program's application identifier and the service name derived from it.
    static QString applicationIdentifier();
    static QString defaultServiceName();

    // The service to use; absent or empty means none. Naming another service drops the
    // connection to the current one.
    static std::optional<QString> serviceName();
    static void setServiceName(const std::optional<QString>& name);

    // The folder the service executables are installed in: the program's own folder unless set
    // (tests point it at a build of a test service). Setting it drops the current connection.
    static QString serviceDirectory();
    static void setServiceDirectory(const QString& directory);

    // How long a request may wait for its reply, in seconds; 5 unless set to a positive value.
    static double timeout();
    static void setTimeout(double seconds);

    // Meant for the main thread; a call from another thread is carried over to it. The completion
    // never runs inside this call.
    void decodeMessage(const QByteArray& message, bool response,
                       const std::optional<QString>& contentType,
                       const std::optional<QString>& key, Completion completion);

    // How often requests with `key` have failed in this run.
    int failureCount(const QString& key) const { return m_failures.value(key); }

    struct Statistics {
        std::uint64_t launches = 0;      // service processes started
        std::uint64_t endings = 0;       // service processes that ended on their own
        ZVDecoderConnection::Exit lastEnding;
    };
    const Statistics& statistics() const { return m_statistics; }

    static const QString kErrorDomain;
    enum ErrorCode { NoService = 1, ServiceFailed = 2, FailedTwice = 3, TooLarge = 4 };
    static zd::Error error(ErrorCode code);

    ZVDecoderClient(const ZVDecoderClient&) = delete;
    ZVDecoderClient& operator=(const ZVDecoderClient&) = delete;

private:
    ZVDecoderClient() = default;

    struct Pending {
        Completion completion;
        std::optional<QString> key;
    };

    std::shared_ptr<ZVDecoderConnection> connection();
    QString serviceExecutable() const;
    void finish(std::uint64_t request, std::optional<ZVDecodedBody> body, bool failed);
    void dropConnection();
    static void completeLater(Completion completion, ErrorCode code);
    // Reads a reply into a body on the reply queue and completes its request on the main thread.
    void readReply(std::uint64_t request, const QByteArray& payload);
    // Runs `work` on the main thread after every reply already being read has completed, so that
    // requests complete in the order their outcomes arrived.
    void afterReplies(std::function<void()> work);

    std::shared_ptr<ZVDecoderConnection> m_connection;
    std::map<std::uint64_t, Pending> m_pending;
    // Requests whose reply came and is being read: the reply came first, so neither their
    // time-out nor the end of their connection fails them.
    std::set<std::uint64_t> m_replied;
    // Serial: replies are read one after another, in the order they came. Made on first need.
    std::shared_ptr<zd::Queue> m_replyQueue;
    QHash<QString, int> m_failures;
    std::uint64_t m_nextRequest = 0;
    Statistics m_statistics;
};
