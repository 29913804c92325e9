#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// The analytics and crash-reporting client behind ZQAnalytics: set up once from its
// configuration resource, then asked on every event.
class ZQAnalyticsClient {
public:
    virtual ~ZQAnalyticsClient() = default;

    // Sets the client up from the configuration resource; whether that succeeded.
    virtual bool configure(const QString& resourcePath) = 0;
    virtual bool isConfigured() const = 0;
    virtual void logEvent(const QString& name, const QVariantMap& parameters) = 0;
    // Whether the previous run of the program ended without shutting down cleanly.
    virtual bool didCrashOnPreviousExecution() const = 0;
    // The program is ending normally.
    virtual void applicationWillTerminate() = 0;
};

// The program's single entry for analytics events. Without a configuration resource (none ships
// with the program) nothing is ever configured and every event is dropped; the program behaves
// the same either way. Main thread only.
class ZQAnalytics {
public:
    // Where the configuration resource is looked for; tests point it at a file of their own, an
    // empty path restores the default.
    static QString configurationResourcePath();
    static void setConfigurationResourcePath(const QString& path);

    // The client events go to; a file-backed client unless replaced (tests record instead).
    static std::shared_ptr<ZQAnalyticsClient> client();
    static void setClient(std::shared_ptr<ZQAnalyticsClient> client);

    // Configures the client when the configuration resource exists; whether the client is
    // configured afterwards.
    static bool configureIfResourcePresent();
    // Whether the configured client reports a crash in the previous run; false when unconfigured.
    static bool previousRunCrashed();
    static void applicationWillTerminate();

    // Dropped when the name is empty or the client is not configured; absent parameters are
    // passed on as an empty dictionary.
    static void logEvent(const QString& name, const std::optional<QVariantMap>& parameters);
    static void logEvent(const QString& name);
};
