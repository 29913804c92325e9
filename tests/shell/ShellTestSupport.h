/*
 * Gives shell tests two helpers: a guard that points the user's home, cache and configuration
 * folders at a scratch folder through environment variables, and an analytics client that only
 * records. ScopedUserFolders saves each variable, and whether it was set, before overwriting it,
 * then restores or unsets it on destruction, so it must outlive whatever reads those folders.
 * RecordingAnalyticsClient keeps every logged event in order and counts configure and terminate
 * calls; tests set its flags to choose what it reports.
 */
#pragma once

#include "shell/ZQAnalytics.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

// Points the user's cache, configuration and home folders at a scratch folder for one test, and
// back afterwards.
class ScopedUserFolders {
public:
    explicit ScopedUserFolders(const QString& root)
    {
        // Saved before anything changes; m_wasSet tells an unset variable apart from one set to an
        // empty value, which qgetenv alone cannot.
        for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            m_saved.append({name, qgetenv(name)});
            m_wasSet.append(qEnvironmentVariableIsSet(name));
        }
        qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    }
    ~ScopedUserFolders()
    {
        // The indices of m_saved and m_wasSet line up because the constructor fills both in the
        // same loop.
        for (qsizetype i = 0; i < m_saved.size(); ++i) {
            if (m_wasSet[i])
                qputenv(m_saved[i].first, m_saved[i].second);
            else
                qunsetenv(m_saved[i].first);
        }
    }
    ScopedUserFolders(const ScopedUserFolders&) = delete;
    ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

private:
    QList<QPair<const char*, QByteArray>> m_saved;
    QList<bool> m_wasSet;
};

// An analytics client that records what reaches it.
class RecordingAnalyticsClient : public ZQAnalyticsClient {
public:
    bool configureResult = true;
    bool crashed = false;
    bool configured = false;
    int configureCalls = 0;
    int terminateCalls = 0;
    QList<QPair<QString, QVariantMap>> events;

    bool configure(const QString&) override
    {
        ++configureCalls;
        // The configureResult value also becomes the isConfigured answer, so a test that sets it
        // to false keeps the client unconfigured.
        configured = configureResult;
        return configured;
    }
    bool isConfigured() const override { return configured; }
    void logEvent(const QString& name, const QVariantMap& parameters) override { events.append({name, parameters}); }
    bool didCrashOnPreviousExecution() const override { return crashed; }
    void applicationWillTerminate() override { ++terminateCalls; }

    QStringList names() const
    {
        QStringList result;
        for (const auto& e : events)
            result.append(e.first);
        return result;
    }
};
