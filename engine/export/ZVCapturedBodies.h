#pragma once

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

#include <optional>
#include <variant>

// One captured body as the loader hands it to the exports: the kept bytes, or, for a body that a
// length limit left out, its length in bytes.
using ZVCapturedBody = std::variant<QByteArray, quint64>;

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
    return body ? std::get_if<QByteArray>(&*body) : nullptr;
}
