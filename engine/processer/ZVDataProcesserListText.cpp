// The live list and history replies read from their JSON text. A live list is the whole list
// every second, megabytes of which typically two thirds are the same as a second ago: the reply
// is split into its elements' texts without a tree, an element whose text is unchanged keeps
// the previous list's record, and only the others are read, each in one pass.

#include "engine/processer/ZVDataProcesser.h"

#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVEngineCommands.h"
#include "link/client/YKComPacket.h"
#include "link/client/YKComPacketText.h"
#include "platform/Utf8Text.h"

#include <simdjson.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <string_view>

// One element of a list reply: an object's text, or a text element's string.
struct ZVListElement {
    QByteArrayView json;  // empty for a text element
    QString text;
};

namespace {

// The members of a list reply's data that matter here, a key given twice counting with its last
// value as in the tree.
struct ListText {
    QJsonValue hasMore;
    QJsonValue message;
    QList<ZVListElement> elements;  // of the last "tunnels" when it is an array
};

// A plain value read by Qt's own reader from its token; an array or object stands as an empty
// one, as no member read here means anything by either.
QJsonValue tokenValue(simdjson::ondemand::value value) {
    simdjson::ondemand::json_type type;
    if (value.type().get(type))
        return QJsonValue();
    if (type == simdjson::ondemand::json_type::array)
        return QJsonArray();
    if (type == simdjson::ondemand::json_type::object)
        return QJsonObject();
    const std::string_view token = value.raw_json_token();
    const QByteArray wrapped = '[' + QByteArray(token.data(), qsizetype(token.size())) + ']';
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

bool readElements(simdjson::ondemand::array array, QList<ZVListElement>& elements) {
    elements.clear();
    for (auto item : array) {
        simdjson::ondemand::value value;
        simdjson::ondemand::json_type type;
        if (item.get(value) || value.type().get(type))
            return false;
        if (type == simdjson::ondemand::json_type::object) {
            simdjson::ondemand::object object;
            std::string_view raw;
            if (value.get_object().get(object) || object.raw_json().get(raw))
                return false;
            elements.append({QByteArrayView(raw.data(), qsizetype(raw.size())), QString()});
        } else if (type == simdjson::ondemand::json_type::string) {
            std::string_view text;
            if (value.get_string().get(text))
                return false;
            if (!text.empty())
                elements.append({QByteArrayView(), zd::textOfUtf8(QByteArrayView(text.data(), qsizetype(text.size())))});
        }
        // Any other element gives no record, as in the tree.
    }
    return true;
}

std::optional<ListText> readListText(QByteArrayView json) {
    thread_local simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    if (parser.iterate(json.data(), size_t(json.size()), size_t(json.size() + YKComPacketText::kPadding))
            .get(document))
        return std::nullopt;
    simdjson::ondemand::object data;
    if (document.get_object().get(data))
        return std::nullopt;
    ListText list;
    for (auto field : data) {
        std::string_view key;
        simdjson::ondemand::value value;
        if (field.unescaped_key().get(key) || field.value().get(value))
            return std::nullopt;
        if (key == "has_more") {
            list.hasMore = tokenValue(value);
        } else if (key == "message") {
            list.message = tokenValue(value);
        } else if (key == "tunnels") {
            simdjson::ondemand::array array;
            if (value.get_array().get(array)) {
                list.elements.clear();
                continue;
            }
            if (!readElements(array, list.elements))
                return std::nullopt;
        }
    }
    return list;
}

// The record of one element read afresh, as the tree path reads it.
ZVTunnelInfoPtr readRecord(const ZVListElement& element, double initTime) {
    if (!element.json.isEmpty())
        return ZVTunnelInfo::initWithJSONElement(element.json, initTime);
    return ZVTunnelInfo::initWithJSONString(element.text, initTime);
}

} // namespace

void ZVDataProcesser::transportDidReceivePacket(const YKComPacket& packet) {
    std::optional<YKComDataJson> json = packet.dataJson();
    if (!json) {
        ZVComTransportReceiver::transportDidReceivePacket(packet);
        return;
    }
    processPacket(ZVComMessage::messageWithDataJson(qint64(packet.cmd()), packet.id_(), packet.code(),
                                                    packet.message(), std::move(*json)));
}

bool ZVDataProcesser::processListText(const ZVComMessage& message) {
    const qint64 cmd = message.cmd();
    if (!message.dataJson() || (cmd != CmdCurrentTunnels && cmd != CmdHistory))
        return false;
    const std::optional<ListText> list = readListText(message.dataJson()->data);
    // The packet's reading proved the text valid JSON, so this does not happen; the tree would
    // still read it.
    if (!list)
        return false;
    if (cmd == CmdCurrentTunnels) {
        postTruncation(list->hasMore, list->message);
        postSnapshot(liveRecordsReusing(list->elements));
        return true;
    }
    const double initTime = m_initTime.load();
    QList<ZVTunnelInfoPtr> records;
    records.reserve(list->elements.size());
    for (const ZVListElement& element : list->elements) {
        if (ZVTunnelInfoPtr record = readRecord(element, initTime))
            records.append(std::move(record));
    }
    postHistoryPage(std::move(records), list->hasMore);
    return true;
}

QList<ZVTunnelInfoPtr> ZVDataProcesser::liveRecordsReusing(const QList<ZVListElement>& elements) {
    const double initTime = m_initTime.load();
    QMultiHash<size_t, ZVTunnelInfoPtr> previous;
    {
        std::lock_guard guard(m_liveTextLock);
        previous = std::exchange(m_liveByText, {});
        if (m_liveByTextInitTime != initTime)
            previous.clear();
    }
    QList<ZVTunnelInfoPtr> records;
    records.reserve(elements.size());
    QList<std::pair<size_t, ZVTunnelInfoPtr>> kept;
    kept.reserve(elements.size());
    for (const ZVListElement& element : elements) {
        ZVTunnelInfoPtr record;
        const size_t hash = element.json.isEmpty() ? 0 : m_liveTextHash(element.json);
        if (!element.json.isEmpty()) {
            // Each previous record is taken once, so that a list naming the same text twice
            // still has two records, as it always had.
            for (auto it = previous.find(hash); it != previous.end() && it.key() == hash; ++it) {
                if (QByteArrayView((*it)->sourceJson()) == element.json) {
                    record = *it;
                    previous.erase(it);
                    break;
                }
            }
        }
        if (!record)
            record = readRecord(element, initTime);
        if (!record)
            continue;
        if (!element.json.isEmpty())
            kept.append({hash, record});
        records.append(record);
    }
    // A lookup finds the last of equal keys inserted first: inserted backwards, a text the list
    // names twice gives its records back in the order they came.
    QMultiHash<size_t, ZVTunnelInfoPtr> next;
    next.reserve(kept.size());
    for (auto it = kept.crbegin(); it != kept.crend(); ++it)
        next.insert(it->first, it->second);
    std::lock_guard guard(m_liveTextLock);
    m_liveByText = std::move(next);
    m_liveByTextInitTime = initTime;
    // `previous` now holds the records that left or changed; the lists on the main thread may
    // still show them, and whichever lets go last frees them.
    return records;
}
