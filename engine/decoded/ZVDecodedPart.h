/*
 * Holds one part of a multipart body as a plain value whose setters only store, and whose
 * defaulted equality compares every field.
 */
#pragma once

#include <QString>

#include <optional>

// One part of a multipart form body.
class ZVDecodedPart {
public:
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QString& filename() const { return m_filename; }
    void setFilename(const QString& filename) { m_filename = filename; }
    const QString& contentType() const { return m_contentType; }
    void setContentType(const QString& contentType) { m_contentType = contentType; }
    qint64 size() const { return m_size; }
    void setSize(qint64 size) { m_size = size; }
    // The text of a textual part (at most its first 65,536 bytes), absent otherwise.
    const std::optional<QString>& text() const { return m_text; }
    void setText(const std::optional<QString>& text) { m_text = text; }
    qint64 imageWidth() const { return m_imageWidth; }
    void setImageWidth(qint64 width) { m_imageWidth = width; }
    qint64 imageHeight() const { return m_imageHeight; }
    void setImageHeight(qint64 height) { m_imageHeight = height; }

    // Two parts are equal only when all seven fields match, so a text holding an empty string
    // differs from an absent text.
    bool operator==(const ZVDecodedPart&) const = default;

private:
    // Name and filename start as empty rather than null strings, and a part whose content type is
    // never set reports text/plain.
    QString m_name = QStringLiteral("");
    QString m_filename = QStringLiteral("");
    QString m_contentType = QStringLiteral("text/plain");
    qint64 m_size = 0;
    std::optional<QString> m_text;
    qint64 m_imageWidth = 0;
    qint64 m_imageHeight = 0;
};
