/*
 * Keeps the process-wide analytics state, the configuration path and a client created on first
 * use, in one function-local static, and sends every call through that client. Logging and the
 * crash query reach the client only once it reports itself configured, and configuring is tried
 * only when the configuration file exists.
 */
#include "shell/ZQAnalytics.h"

#include "shell/ZQFileAnalyticsClient.h"

#include <QFileInfo>

namespace {

// Built into the program as a Qt resource when a build supplies one; none ships.
const QString kDefaultResourcePath = QStringLiteral(":/ZeltoDashboard/analytics.json");

struct State {
    QString resourcePath = kDefaultResourcePath;
    std::shared_ptr<ZQAnalyticsClient> client;
};

State& state()
{
    // A function-local static is built on first use, so the default path is in place before any
    // caller reads it.
    static State s;
    return s;
}

} // namespace

QString ZQAnalytics::configurationResourcePath()
{
    return state().resourcePath;
}

void ZQAnalytics::setConfigurationResourcePath(const QString& path)
{
    state().resourcePath = path.isEmpty() ? kDefaultResourcePath : path;
}

std::shared_ptr<ZQAnalyticsClient> ZQAnalytics::client()
{
    // Created only on first request, so a client passed to setClient beforehand is never replaced
    // by the file-backed one.
    if (!state().client)
        state().client = std::make_shared<ZQFileAnalyticsClient>();
    return state().client;
}

void ZQAnalytics::setClient(std::shared_ptr<ZQAnalyticsClient> client)
{
    state().client = std::move(client);
}

bool ZQAnalytics::configureIfResourcePresent()
{
    const QString path = configurationResourcePath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const auto c = client();
    // An already configured client is not configured again; a failed configure returns false, and
    // a later call tries again.
    return c->isConfigured() || c->configure(path);
}

bool ZQAnalytics::previousRunCrashed()
{
    const auto c = client();
    return c->isConfigured() && c->didCrashOnPreviousExecution();
}

void ZQAnalytics::applicationWillTerminate()
{
    const auto c = client();
    if (c->isConfigured())
        c->applicationWillTerminate();
}

void ZQAnalytics::logEvent(const QString& name, const std::optional<QVariantMap>& parameters)
{
    if (name.isEmpty())
        return;
    const auto c = client();
    if (!c->isConfigured())
        return;
    c->logEvent(name, parameters.value_or(QVariantMap()));
}

void ZQAnalytics::logEvent(const QString& name)
{
    logEvent(name, std::nullopt);
}
