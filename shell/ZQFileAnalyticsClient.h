#pragma once

#include "platform/Queue.h"
#include "shell/ZQAnalytics.h"

#include <QString>

// The analytics client the program ships: configured from a JSON object naming "events_file",
// to which every event is appended as one JSON line ({"event": name, "parameters": {...}}).
//
// Crash reporting is a run marker: configuring records whether a marker file was left behind by
// the previous run (which then did not end cleanly) and writes a new one; a normal end removes it.
// The marker lives in the program's cache folder.
class ZQFileAnalyticsClient : public ZQAnalyticsClient {
public:
    // `markerFolder` empty: the program's cache folder, looked up when configuring.
    explicit ZQFileAnalyticsClient(QString markerFolder = QString());

    bool configure(const QString& resourcePath) override;
    bool isConfigured() const override { return m_configured; }
    void logEvent(const QString& name, const QVariantMap& parameters) override;
    bool didCrashOnPreviousExecution() const override { return m_crashedLastRun; }
    void applicationWillTerminate() override;

    static QString markerFileName() { return QStringLiteral("running.marker"); }

private:
    QString m_markerFolder;
    QString m_markerPath;
    QString m_eventsFile;
    // Event lines are appended off the main thread, in the order they were logged.
    zd::QueuePtr m_writeQueue;
    bool m_configured = false;
    bool m_crashedLastRun = false;
};
