/*
 * Turns each transport callback into a text line kept in arrival order, all behind one mutex
 * because the callbacks and the test's reads run on different threads. Received commands also push
 * their identifier into a separate list, so receivedIds lines up with the receive lines only, not
 * with all events.
 */
#pragma once

#include "link/client/ZVComTransportReceiver.h"

#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <mutex>

// A receiver that writes down every event, as one line each, for tests to compare. Events arrive
// on the client's threads; reads take a snapshot.
class RecordingReceiver : public ZVComTransportReceiver {
public:
    void transportDidConnect() override { add(QStringLiteral("connect")); }

    void transportDidReceiveCommand(qint64 cmd, qint64 identifier, qint64 code,
                                    const std::optional<QString>& message,
                                    const std::optional<QJsonObject>& data) override
    {
        // A command with cmd 0, code 1, no message and an empty object as data reads as "receive
        // t=0 c=1 d={}".
        QString line = QStringLiteral("receive t=%1 c=%2").arg(cmd).arg(code);
        if (message)
            line += QStringLiteral(" m=") + *message;
        if (data)
            line += QStringLiteral(" d=") +
                    QString::fromUtf8(QJsonDocument(*data).toJson(QJsonDocument::Compact));
        // Identifier and line are pushed under one lock, so a reader never sees one without the
        // other.
        std::lock_guard lock(m_mutex);
        m_ids.push_back(identifier);
        m_events.push_back(line);
    }

    void transportDidDisconnectWithMessage(const std::optional<QString>& message) override
    {
        // An absent message is written as <absent>, which tells it apart from an empty one.
        add(QStringLiteral("disconnect: ") + message.value_or(QStringLiteral("<absent>")));
    }

    void transportHandshakeDidFailWithCode(qint64 code, const std::optional<QString>& message) override
    {
        add(QStringLiteral("handshake failed %1: %2").arg(code).arg(message.value_or(QStringLiteral("<absent>"))));
    }

    QStringList events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }
    // How many end reports (disconnects and handshake failures) arrived.
    qsizetype endReports() const
    {
        std::lock_guard lock(m_mutex);
        // Counts by line prefix, so a received command never counts.
        qsizetype n = 0;
        for (const QString& e : m_events)
            n += e.startsWith(QLatin1String("disconnect")) || e.startsWith(QLatin1String("handshake"));
        return n;
    }
    QList<qint64> receivedIds() const
    {
        std::lock_guard lock(m_mutex);
        return m_ids;
    }

private:
    void add(const QString& line)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(line);
    }

    // Mutable so the const readers can lock it.
    mutable std::mutex m_mutex;
    QStringList m_events;
    QList<qint64> m_ids;
};
