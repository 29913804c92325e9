#include "bodydecoder/ZVBodyDecoder.h"

#include "engine/decoded/ZVDecodedArchive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The program's archive reader refuses trees beyond its own bounds; every tree made here has to
// pass them (the top value sits one level below the body record, the cut marker one below the
// deepest container).
static_assert(ZVBodyDecoder::kMaximumTreeValues <= ZVDecodedArchive::kMaximumTreeValues);
static_assert(ZVBodyDecoder::kMaximumTreeDepth + 2 <= ZVDecodedArchive::kMaximumDepth);

namespace {

// Counts values until the limit is passed and notes containers beyond the depth limit; a tree
// that stays within both is the parsed value itself and needs no copy.
class LimitProbe {
public:
    bool withinLimits(const QJsonValue& top)
    {
        visit(top, 0);
        return m_fits;
    }

private:
    void visit(const QJsonValue& value, int depth)
    {
        if (!m_fits)
            return;
        if (++m_count > ZVBodyDecoder::kMaximumTreeValues) {
            m_fits = false;
            return;
        }
        if (value.isArray()) {
            if (depth > ZVBodyDecoder::kMaximumTreeDepth) {
                m_fits = false;
                return;
            }
            const QJsonArray array = value.toArray();
            for (auto it = array.begin(); it != array.end() && m_fits; ++it)
                visit(*it, depth + 1);
        } else if (value.isObject()) {
            if (depth > ZVBodyDecoder::kMaximumTreeDepth) {
                m_fits = false;
                return;
            }
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end() && m_fits; ++it)
                visit(it.value(), depth + 1);
        }
    }

    qint64 m_count = 0;
    bool m_fits = true;
};

// The walk that builds a cut tree: one counter and one cut flag for the whole walk.
class BoundedWalk {
public:
    std::optional<QJsonValue> visit(const QJsonValue& value, int depth)
    {
        if (m_count >= ZVBodyDecoder::kMaximumTreeValues) {
            m_cut = true;
            return std::nullopt;
        }
        ++m_count;
        switch (value.type()) {
        case QJsonValue::Null:
        case QJsonValue::Bool:
        case QJsonValue::Double:
        case QJsonValue::String:
            return value;
        case QJsonValue::Array:
        case QJsonValue::Object:
            if (depth > ZVBodyDecoder::kMaximumTreeDepth) {
                m_cut = true;
                return QJsonValue(ZVBodyDecoder::kCutMarker);
            }
            return value.isArray() ? QJsonValue(array(value.toArray(), depth))
                                   : QJsonValue(object(value.toObject(), depth));
        case QJsonValue::Undefined:
            break;
        }
        return QJsonValue(QString());
    }

    bool cut() const { return m_cut; }

private:
    QJsonArray array(const QJsonArray& source, int depth)
    {
        QJsonArray result;
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto element = visit(*it, depth + 1);
            if (!element)
                break;
            result.append(*element);
        }
        return result;
    }

    QJsonObject object(const QJsonObject& source, int depth)
    {
        QJsonObject result;
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto member = visit(it.value(), depth + 1);
            if (!member)
                break;
            // The source is sorted by key, so each insert lands at the end.
            result.insert(it.key(), *member);
        }
        return result;
    }

    qint64 m_count = 0;
    bool m_cut = false;
};

} // namespace

QJsonValue ZVBodyDecoder::boundedTreeOf(const QJsonValue& value, bool* truncated)
{
    if (LimitProbe().withinLimits(value)) {
        if (truncated)
            *truncated = false;
        return value;
    }
    BoundedWalk walk;
    QJsonValue tree = walk.visit(value, 0).value_or(QJsonValue());
    if (truncated)
        *truncated = walk.cut();
    return tree;
}

std::optional<ZVBodyDecoder::JSONResult> ZVBodyDecoder::decodeJSON(const QByteArray& body)
{
    if (body.size() > kMaximumJSONLength)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray()))
        return std::nullopt;

    const QJsonValue top = document.isObject() ? QJsonValue(document.object())
                                               : QJsonValue(document.array());
    JSONResult result;
    result.tree = boundedTreeOf(top, &result.truncated);
    // Qt's writer keeps object members sorted by key, leaves "/" unescaped and writes UTF-8.
    result.pretty = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    return result;
}
