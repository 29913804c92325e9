#include "engine/processer/ZVComMessage.h"

ZVComMessage ZVComMessage::messageWithCommand(qint64 cmd, qint64 identifier, qint64 code,
                                              const std::optional<QString>& message,
                                              const std::optional<QJsonObject>& data)
{
    ZVComMessage m;
    m.m_cmd = cmd;
    m.m_id = identifier;
    m.m_code = code;
    m.m_message = message;
    m.m_data = data;
    return m;
}

ZVComMessage ZVComMessage::messageWithCommand(qint64 cmd, qint64 identifier, qint64 code,
                                              const QJsonValue& message, const QJsonValue& data)
{
    return messageWithCommand(
        cmd, identifier, code,
        message.isString() ? std::optional<QString>(message.toString()) : std::nullopt,
        data.isObject() ? std::optional<QJsonObject>(data.toObject()) : std::nullopt);
}
