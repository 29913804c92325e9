#include "bodydecoder/ZVBodyDecoder.h"

#include "bodydecoder/ZVJSONPrettyWriter.h"
#include "bodydecoder/ZVJSONReader.h"
#include "engine/decoded/ZVDecodedArchive.h"
#include "platform/Utf8Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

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

// The same cut made while the parsed text is walked, without a full tree first: one counter and
// one cut flag; values past the limits are skipped with everything inside them.
class TreeBuilder : public ZVJSONReader::Visitor {
public:
    void key(QByteArrayView name) override
    {
        if (m_skipped == 0 && !m_exhausted)
            m_key = zd::textOfUtf8(name);
    }

    void scalar(const ZVJSONReader::Scalar& value) override
    {
        if (!admit())
            return;
        switch (value.type) {
        case ZVJSONReader::Scalar::Null:
            place(QJsonValue(QJsonValue::Null), m_key);
            break;
        case ZVJSONReader::Scalar::Bool:
            place(QJsonValue(value.boolean), m_key);
            break;
        case ZVJSONReader::Scalar::Integer:
            place(QJsonValue(value.integer), m_key);
            break;
        case ZVJSONReader::Scalar::Double:
            place(QJsonValue(value.number), m_key);
            break;
        case ZVJSONReader::Scalar::String:
            place(QJsonValue(zd::textOfUtf8(value.string)), m_key);
            break;
        }
    }

    void beginContainer(bool object) override
    {
        if (!admit()) {
            ++m_skipped;
            return;
        }
        if (qsizetype(m_open.size()) > ZVBodyDecoder::kMaximumTreeDepth) {
            m_cut = true;
            place(QJsonValue(ZVBodyDecoder::kCutMarker), m_key);
            m_skipped = 1;
            return;
        }
        Open open;
        open.object = object;
        open.key = m_key;
        m_open.push_back(std::move(open));
    }

    void endContainer() override
    {
        if (m_skipped > 0) {
            --m_skipped;
            return;
        }
        close();
    }

    bool wantsMore() const override { return !m_exhausted; }

    // The tree; containers left open by an early end of the walk are closed as they stand.
    QJsonValue take()
    {
        while (!m_open.empty())
            close();
        return std::move(m_top);
    }

    bool cut() const { return m_cut; }

private:
    struct Open {
        bool object = false;
        QJsonObject members;
        QJsonArray elements;
        QString key; // under which it goes into its parent
    };

    bool admit()
    {
        if (m_skipped > 0)
            return false;
        if (m_count >= ZVBodyDecoder::kMaximumTreeValues) {
            m_cut = true;
            m_exhausted = true;
            return false;
        }
        ++m_count;
        return true;
    }

    void place(QJsonValue value, const QString& key)
    {
        if (m_open.empty()) {
            m_top = std::move(value);
            return;
        }
        Open& parent = m_open.back();
        if (parent.object)
            parent.members.insert(key, value);
        else
            parent.elements.append(value);
    }

    void close()
    {
        Open closed = std::move(m_open.back());
        m_open.pop_back();
        place(closed.object ? QJsonValue(closed.members) : QJsonValue(closed.elements), closed.key);
    }

    std::vector<Open> m_open;
    QJsonValue m_top;
    QString m_key;
    qint64 m_count = 0;
    qint64 m_skipped = 0; // open containers whose contents are not kept
    bool m_exhausted = false;
    bool m_cut = false;
};

// Hands every event of one walk to the tree and to the pretty text.
class Both : public ZVJSONReader::Visitor {
public:
    Both(Visitor& first, Visitor& second) : m_first(first), m_second(second) {}
    void key(QByteArrayView name) override
    {
        m_first.key(name);
        m_second.key(name);
    }
    void scalar(const ZVJSONReader::Scalar& value) override
    {
        m_first.scalar(value);
        m_second.scalar(value);
    }
    void beginContainer(bool object) override
    {
        m_first.beginContainer(object);
        m_second.beginContainer(object);
    }
    void endContainer() override
    {
        m_first.endContainer();
        m_second.endContainer();
    }
    bool wantsMore() const override { return m_first.wantsMore() || m_second.wantsMore(); }

private:
    Visitor& m_first;
    Visitor& m_second;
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
    TreeBuilder tree;
    ZVJSONPrettyWriter pretty(kMaximumPrettyJSONLength, body.size() * 2);
    Both both(tree, pretty);
    if (!ZVJSONReader::read(body, both))
        return std::nullopt;

    JSONResult result;
    result.tree = tree.take();
    result.truncated = tree.cut();
    result.pretty = pretty.text();
    return result;
}
