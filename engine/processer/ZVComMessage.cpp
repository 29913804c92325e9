/*
 * Builds the message a processer handles, holding either a parsed JSON object or the packet's JSON
 * text. messageWithDataJson keeps the text with readable room past its end; data() parses that
 * text once, on first call, into the mutable cache; setData replaces the object and drops the
 * text, so dataJson() never describes data other than data().
 */
#include "engine/processer/ZVComMessage.h"

#include "link/client/YKComPacketText.h"

#include <QJsonDocument>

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

ZVComMessage ZVComMessage::messageWithDataJson(qint64 cmd, qint64 identifier, qint64 code,
                                               const std::optional<QString>& message, YKComDataJson json)
{
    // Data stays absent here so that data() fills it from the text when first asked.
    ZVComMessage m = messageWithCommand(cmd, identifier, code, message, std::nullopt);
    // Readers of the text look a little past its end; a text without that room is copied into
    // some that has it.
    const char* roomEnd = json.text.constData() + json.text.capacity();
    // For example, a 90-byte view at the start of a buffer with capacity 100 stays in place only
    // while kPadding is at most 10.
    if (json.data.data() + json.data.size() + YKComPacketText::kPadding > roomEnd) {
        QByteArray padded;
        // Reserving size plus padding gives the copy's buffer that room; appending the bytes does
        // not shrink it.
        padded.reserve(json.data.size() + YKComPacketText::kPadding);
        padded.append(json.data);
        json.text = padded;
        // The view is pointed at the copy, so nothing still refers to the old buffer.
        json.data = QByteArrayView(json.text);
    }
    m.m_dataJson = std::move(json);
    return m;
}

const std::optional<QJsonObject>& ZVComMessage::data() const
{
    if (!m_data && m_dataJson) {
        // fromRawData wraps the kept text without copying; those bytes stay owned by m_dataJson
        // while they are parsed.
        const QByteArray text = QByteArray::fromRawData(m_dataJson->data.data(), m_dataJson->data.size());
        // Invalid text yields an empty object, which is still cached, so it is not parsed again.
        m_data = QJsonDocument::fromJson(text).object();
    }
    return m_data;
}

void ZVComMessage::setData(const std::optional<QJsonObject>& data)
{
    m_data = data;
    m_dataJson.reset();
}
