#pragma once

// What the body view's tests share: a simulated engine with a connected board, the real decoder
// service, messages of each kind, and a way to post what the board's processer posts.

#include "tests/board/BoardTestSupport.h"
#include "tests/inspector/InspectorTestSupport.h"

#include "engine/decoded/ZVDecoderClient.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "engine/util/ZVClipboard.h"
#include "inspector/body/ZVTunnelDetailDataView.h"
#include "link/devices/ZQDeviceConnection.h"
#include "platform/NotificationCenter.h"

#include <QJsonObject>
#include <QTest>

namespace bodytest {

inline QString loc(const char* key, const char* english)
{
    return ZVLocalization::text(key, english);
}

// An HTTP response of `body` with the given content type.
inline QByteArray response(const QByteArray& body, const QByteArray& contentType)
{
    QByteArray head = "HTTP/1.1 200 OK\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A completed connection whose response carries `contentType`; `extra` overrides fields.
inline ZVTunnelInfoPtr record(qint64 id, const QString& contentType, const QJsonObject& extra = {})
{
    QJsonObject o{{"hasSend", true}, {"hasReceive", true},
                  {"headerString", QStringLiteral("GET /x HTTP/1.1\r\nHost: example.com\r\n\r\n")},
                  {"responseHeader", QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: %1\r\n\r\n").arg(contentType)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return inspectortest::tunnel(id, o);
}

// Bytes that are no UTF-8 text: every value in turn.
inline QByteArray binary(qsizetype length)
{
    QByteArray bytes(length, '\0');
    for (qsizetype i = 0; i < length; ++i)
        bytes[i] = char((i * 7 + 0x80) & 0xFF);
    return bytes;
}

// Keeps the last copy only, a text or an image, as the system clipboard does.
class LastCopyClipboard final : public ZVClipboard {
public:
    bool setText(const QString& value) override
    {
        text = value;
        image = QImage();
        return true;
    }
    bool setImage(const QImage& value) override
    {
        image = value;
        text.clear();
        return true;
    }
    QString text;
    QImage image;
};

// A board on the simulated engine, with the real decoder service.
struct BodyBoard {
    boardtest::LiveEngineSim sim;
    std::shared_ptr<ZVDataProcesser> p;

    [[nodiscard]] bool start(const QString& password)
    {
        ZVDecoderClient::setServiceName(ZVDecoderClient::defaultServiceName());
        ZVDecoderClient::setServiceDirectory(QString());
        ZVDecoderClient::setTimeout(60);
        zd::enginesim::LiveEngineConfig live;
        live.initialHistory = 120;
        live.openTarget = 3;
        live.tickInterval = std::chrono::hours(1);
        if (!sim.start(password, {}, live))
            return false;
        p = ZVDataManager::bindProcesserId(sim.idString);
        p->setUpdatesPaused(true);
        p->connectWith(ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), sim.server->tcpPort(), password));
        return QTest::qWaitFor([&] { return p->connectStatus() == ZVDataProcesser::StatusConnected; }, 20000);
    }

    void stop()
    {
        p.reset();
        sim.stop();
    }

    ZVBodyStore& store() { return p->dumpManager(); }

    // What the processer posts after a body reply, from `sender`'s store.
    static void postDump(const ZVBodyStore* sender, qint64 id, bool request)
    {
        zd::NotificationCenter::defaultCenter().post(
            request ? kZQDumpRequestReceived : kZQDumpResponseReceived, sender,
            {{QStringLiteral("manager"), QVariant::fromValue(static_cast<void*>(const_cast<ZVBodyStore*>(sender)))},
             {QStringLiteral("id"), id}});
    }

    // What the processer posts when the engine refuses a body; a negative id names no connection.
    static void postError(const ZVBodyStore* sender, qint64 cmd, qint64 code, qint64 id)
    {
        QVariantMap info{{QStringLiteral("cmd"), cmd},
                         {QStringLiteral("code"), code},
                         {QStringLiteral("message"), QStringLiteral("refused")},
                         {QStringLiteral("manager"), QVariant::fromValue(static_cast<void*>(const_cast<ZVBodyStore*>(sender)))}};
        if (id >= 0)
            info.insert(QStringLiteral("tunnel_id"), id);
        zd::NotificationCenter::defaultCenter().post(kZQServerErrorReceived, sender, info);
    }
};

// Every decode asked for before this returns has completed: the client completes in order.
inline bool decoderSettled()
{
    const auto done = std::make_shared<bool>(false);
    ZVDecoderClient::sharedClient().decodeMessage("x", true, std::nullopt, std::nullopt,
                                                  [done](std::optional<ZVDecodedBody>, const zd::Error&) { *done = true; });
    return QTest::qWaitFor([&] { return *done; }, 60000);
}

} // namespace bodytest
