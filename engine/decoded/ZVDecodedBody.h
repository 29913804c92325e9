#pragma once

#include "engine/decoded/ZVDecodedBodyKind.h"
#include "engine/decoded/ZVDecodedImage.h"
#include "engine/decoded/ZVDecodedPart.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One decoded message body: made once by the decoder, then only read. A plain value: copies own
// their fields (the byte and string members share storage copy-on-write).
class ZVDecodedBody {
public:
    using FormField = std::pair<QString, QString>; // [name, value]

    // The input was a complete HTTP message.
    bool isHTTPMessage() const { return m_isHTTPMessage; }
    void setIsHTTPMessage(bool value) { m_isHTTPMessage = value; }
    // The body bytes with the HTTP framing removed (the input itself when it was no HTTP message).
    const QByteArray& body() const { return m_body; }
    void setBody(const QByteArray& body) { m_body = body; }
    ZVDecodedBodyKind kind() const { return m_kind; }
    void setKind(ZVDecodedBodyKind kind) { m_kind = kind; }
    const std::optional<QString>& text() const { return m_text; }
    void setText(const std::optional<QString>& text) { m_text = text; }
    // The JSON rewritten indented with sorted keys.
    const std::optional<QString>& prettyJSON() const { return m_prettyJSON; }
    void setPrettyJSON(const std::optional<QString>& text) { m_prettyJSON = text; }
    // The bounded JSON tree: objects, arrays, strings, numbers (booleans among them) and nulls.
    const std::optional<QJsonValue>& jsonTree() const { return m_jsonTree; }
    void setJsonTree(const std::optional<QJsonValue>& tree) { m_jsonTree = tree; }
    // The tree was cut at its value or depth limit.
    bool jsonTruncated() const { return m_jsonTruncated; }
    void setJsonTruncated(bool value) { m_jsonTruncated = value; }
    const std::optional<ZVDecodedImage>& image() const { return m_image; }
    void setImage(const std::optional<ZVDecodedImage>& image) { m_image = image; }
    // Form fields in body order; duplicates are kept.
    const std::optional<QList<FormField>>& formFields() const { return m_formFields; }
    void setFormFields(const std::optional<QList<FormField>>& fields) { m_formFields = fields; }
    const std::optional<QList<ZVDecodedPart>>& parts() const { return m_parts; }
    void setParts(const std::optional<QList<ZVDecodedPart>>& parts) { m_parts = parts; }

    bool operator==(const ZVDecodedBody&) const = default;

private:
    bool m_isHTTPMessage = false;
    QByteArray m_body;
    ZVDecodedBodyKind m_kind = ZVDecodedBodyKindEmpty;
    std::optional<QString> m_text;
    std::optional<QString> m_prettyJSON;
    std::optional<QJsonValue> m_jsonTree;
    bool m_jsonTruncated = false;
    std::optional<ZVDecodedImage> m_image;
    std::optional<QList<FormField>> m_formFields;
    std::optional<QList<ZVDecodedPart>> m_parts;
};
