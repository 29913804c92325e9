#pragma once

#include "link/client/YKComPacket.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

#include <optional>

// One received engine packet as a board's processer handles it.
class ZVComMessage {
public:
    static ZVComMessage messageWithCommand(qint64 cmd, qint64 identifier, qint64 code,
                                           const std::optional<QString>& message,
                                           const std::optional<QJsonObject>& data);
    // A message whose data is a JSON object's text, as a packet read from a frame keeps it. The
    // text must be valid JSON (as the packet's reading proved); data() parses it when asked.
    static ZVComMessage messageWithDataJson(qint64 cmd, qint64 identifier, qint64 code,
                                            const std::optional<QString>& message, YKComDataJson json);
    // Loosely typed input: a message that is not a string, or data that is not an object, is
    // stored as absent.
    static ZVComMessage messageWithCommand(qint64 cmd, qint64 identifier, qint64 code,
                                           const QJsonValue& message, const QJsonValue& data);

    qint64 cmd() const { return m_cmd; }
    void setCmd(qint64 cmd) { m_cmd = cmd; }
    qint64 id_() const { return m_id; }
    void setId_(qint64 id) { m_id = id; }
    qint64 code() const { return m_code; }
    void setCode(qint64 code) { m_code = code; }
    const std::optional<QString>& message() const { return m_message; }
    void setMessage(const std::optional<QString>& message) { m_message = message; }
    const std::optional<QJsonObject>& data() const;
    void setData(const std::optional<QJsonObject>& data);
    // The data's text for a message made by messageWithDataJson(), followed by at least
    // YKComPacketText::kPadding readable bytes; nothing otherwise.
    const std::optional<YKComDataJson>& dataJson() const { return m_dataJson; }

private:
    qint64 m_cmd = 0;
    qint64 m_id = 0;
    qint64 m_code = 0;
    std::optional<QString> m_message;
    mutable std::optional<QJsonObject> m_data;
    std::optional<YKComDataJson> m_dataJson;
};
