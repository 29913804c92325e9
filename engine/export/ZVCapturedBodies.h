#pragma once

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

#include <optional>

// One captured body as the loader hands it to the exports: the kept bytes, or, for a body that a
// length limit left out, its length in bytes.
class ZVCapturedBody {
public:
    ZVCapturedBody(QByteArray bytes) : m_bytes(std::move(bytes)) {}  // NOLINT: implicit by design
    ZVCapturedBody(quint64 leftOutLength) : m_length(leftOutLength), m_leftOut(true) {}  // NOLINT

    bool isLeftOut() const { return m_leftOut; }
    // The kept bytes; empty for a body left out.
    const QByteArray& bytes() const { return m_bytes; }
    // The body's length in bytes, kept or not.
    quint64 length() const { return m_leftOut ? m_length : quint64(m_bytes.size()); }

    bool operator==(const ZVCapturedBody&) const = default;

private:
    QByteArray m_bytes;
    quint64 m_length = 0;
    bool m_leftOut = false;
};

// The bodies of one connection record; a direction without a kept body is absent.
struct ZVCapturedBodyPair {
    std::optional<ZVCapturedBody> request;
    std::optional<ZVCapturedBody> response;

    bool isEmpty() const { return !request && !response; }
    std::optional<ZVCapturedBody>& member(bool isRequest) { return isRequest ? request : response; }
    const std::optional<ZVCapturedBody>& member(bool isRequest) const {
        return isRequest ? request : response;
    }
    bool operator==(const ZVCapturedBodyPair&) const = default;
};

// Record id to the bodies kept for it; a record with nothing kept has no entry.
using ZVCapturedBodies = QHash<qint64, ZVCapturedBodyPair>;

// The kept bytes of a body, or null when it is absent or only its length was kept.
inline const QByteArray* zv_capturedBytes(const std::optional<ZVCapturedBody>& body) {
    return body && !body->isLeftOut() ? &body->bytes() : nullptr;
}
