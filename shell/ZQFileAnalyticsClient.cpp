/*
 * configure reads the JSON resource, sets up the crash marker and creates a serial write queue.
 * logEvent then turns each event into one compact JSON line and appends it on that queue.
 * applicationWillTerminate removes the marker, and logging before configuring does nothing.
 */
#include "shell/ZQFileAnalyticsClient.h"

#include "engine/util/ZVUtils.h"
#include "platform/Queue.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

ZQFileAnalyticsClient::ZQFileAnalyticsClient(QString markerFolder) : m_markerFolder(std::move(markerFolder)) {}

bool ZQFileAnalyticsClient::configure(const QString& resourcePath)
{
    // A second configure returns early, so the marker is checked and rewritten only once per
    // client.
    if (m_configured)
        return true;
    QFile resource(resourcePath);
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    // Only the first 64 KiB of the resource is parsed; an unparsable document yields an empty
    // object and therefore no events file.
    const QJsonDocument document = QJsonDocument::fromJson(resource.read(64 * 1024));
    const QString eventsFile = document.object().value(QStringLiteral("events_file")).toString();
    if (eventsFile.isEmpty() || !QDir::isAbsolutePath(eventsFile))
        return false;

    QString folder = m_markerFolder;
    if (folder.isEmpty())
        folder = ZVUtils::getAndCreateTmpFolder().value_or(QString());
    // Without a folder there is no marker path, so the previous run never counts as crashed and
    // termination removes nothing.
    if (!folder.isEmpty()) {
        m_markerPath = QDir(folder).filePath(markerFileName());
        // The existence check must come before the new marker is written, or every run would look
        // crashed.
        m_crashedLastRun = QFileInfo::exists(m_markerPath);
        QFile marker(m_markerPath);
        if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
            marker.close();
    }
    m_eventsFile = eventsFile;
    m_writeQueue = zd::Queue::serial(QStringLiteral("ZQ.Analytics"));
    m_configured = true;
    return true;
}

void ZQFileAnalyticsClient::logEvent(const QString& name, const QVariantMap& parameters)
{
    if (!m_configured)
        return;
    QJsonObject line;
    line.insert(QStringLiteral("event"), name);
    line.insert(QStringLiteral("parameters"), QJsonObject::fromVariantMap(parameters));
    // Compact JSON plus a newline gives exactly one line per event, e.g.
    // {"event":"about_website_opened","parameters":{}}.
    QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    // Each queued write holds its own copy of the path and the line, and it reopens the file in
    // append mode every time.
    m_writeQueue->async([path = m_eventsFile, bytes] {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(bytes);
    });
}

void ZQFileAnalyticsClient::applicationWillTerminate()
{
    if (!m_markerPath.isEmpty())
        QFile::remove(m_markerPath);
}
