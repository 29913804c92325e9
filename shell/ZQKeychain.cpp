/*
 * Backs the keychain with QtKeychain jobs. Each call builds a job for the service and key,
 * attaches a one-shot finished handler that turns the job's error code into the handler's
 * arguments, and starts it. The process-wide instance lives in a function-local static that
 * shared() fills lazily and setShared() replaces.
 */
#include "shell/ZQKeychain.h"

#include <qt6keychain/keychain.h>

namespace {

std::shared_ptr<ZQKeychain>& sharedKeychain()
{
    // Starts empty; after setShared(nullptr), the next shared() creates a fresh Secret Service
    // keychain.
    static std::shared_ptr<ZQKeychain> keychain;
    return keychain;
}

// Jobs delete themselves after reporting; their finished signal arrives from the event loop.
template <typename JobType>
JobType* makeJob(const QString& service, const QString& name)
{
    auto* job = new JobType(service);
    job->setAutoDelete(true);
    // No plaintext fallback: without a Secret Service, the job fails instead.
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

QString errorText(const QKeychain::Job* job)
{
    // A job may fail without any text, and the handler then still gets a non-empty message.
    return job->errorString().isEmpty() ? QStringLiteral("The keychain refused the request.") : job->errorString();
}

} // namespace

std::shared_ptr<ZQKeychain> ZQKeychain::shared()
{
    if (!sharedKeychain())
        sharedKeychain() = std::make_shared<ZQSecretServiceKeychain>();
    return sharedKeychain();
}

void ZQKeychain::setShared(std::shared_ptr<ZQKeychain> keychain)
{
    sharedKeychain() = std::move(keychain);
}

ZQSecretServiceKeychain::ZQSecretServiceKeychain(QString service) : m_service(std::move(service)) {}

void ZQSecretServiceKeychain::readPassword(const QString& name, ReadHandler handler)
{
    auto* job = makeJob<QKeychain::ReadPasswordJob>(m_service, name);
    // The job is the connection's context, so the connection ends with the auto-deleted job; the
    // moved handler is owned by the lambda from here on.
    QObject::connect(job, &QKeychain::Job::finished, job, [handler = std::move(handler)](QKeychain::Job* done) {
        if (done->error() != QKeychain::NoError) {
            handler(std::nullopt);
            return;
        }
        // The job's type is known from makeJob above, so the static_cast is exact.
        handler(static_cast<QKeychain::ReadPasswordJob*>(done)->textData());
    });
    job->start();
}

void ZQSecretServiceKeychain::writePassword(const QString& name, const QString& password, WriteHandler handler)
{
    auto* job = makeJob<QKeychain::WritePasswordJob>(m_service, name);
    job->setTextData(password);
    QObject::connect(job, &QKeychain::Job::finished, job, [handler = std::move(handler)](QKeychain::Job* done) {
        const bool ok = done->error() == QKeychain::NoError;
        handler(ok, ok ? QString() : errorText(done));
    });
    job->start();
}

void ZQSecretServiceKeychain::deletePassword(const QString& name, WriteHandler handler)
{
    auto* job = makeJob<QKeychain::DeletePasswordJob>(m_service, name);
    QObject::connect(job, &QKeychain::Job::finished, job, [handler = std::move(handler)](QKeychain::Job* done) {
        // Nothing stored under the name is what deleting wants.
        const bool ok = done->error() == QKeychain::NoError || done->error() == QKeychain::EntryNotFound;
        handler(ok, ok ? QString() : errorText(done));
    });
    job->start();
}
