// The live list and history replies read from their JSON text. A live list is the whole list
// every second, megabytes of which typically two thirds are the same as a second ago: the
// packet's reading of the frame already laid out its elements' texts, an element whose text is
// unchanged keeps the previous list's record, and only the others are read, each in one pass.

#include "engine/processer/ZVDataProcesser.h"

#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVEngineCommands.h"
#include "link/client/YKComPacket.h"
#include "link/client/YKComPacketText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>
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

// A value read by Qt's own reader from its text; an array or object stands as an empty one, as
// no member read here means anything by either.
QJsonValue plainValueOf(QByteArrayView text) {
    if (text.startsWith('['))
        return QJsonArray();
    if (text.startsWith('{'))
        return QJsonObject();
    return QJsonDocument::fromJson('[' + text.toByteArray() + ']').array().at(0);
}

// The list's members from the texts the packet's reading laid out.
ListText readListText(const QList<YKComPacketText::Member>& members) {
    ListText list;
    for (const YKComPacketText::Member& member : members) {
        if (member.key == "has_more") {
            list.hasMore = plainValueOf(member.value);
        } else if (member.key == "message") {
            list.message = plainValueOf(member.value);
        } else if (member.key == "tunnels") {
            list.elements.clear();
            if (!member.elements)
                continue;
            list.elements.reserve(member.elements->size());
            for (QByteArrayView element : *member.elements) {
                if (element.startsWith('{')) {
                    list.elements.append({element, QString()});
                } else if (element.startsWith('"')) {
                    QString text = plainValueOf(element).toString();
                    if (!text.isEmpty())
                        list.elements.append({QByteArrayView(), std::move(text)});
                }
                // Any other element gives no record, as in the tree.
            }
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
    const ListText list = readListText(message.dataJson()->members);
    if (cmd == CmdCurrentTunnels) {
        postTruncation(list.hasMore, list.message);
        postSnapshot(liveRecordsReusing(list.elements));
        return true;
    }
    const double initTime = m_initTime.load();
    QList<ZVTunnelInfoPtr> records;
    records.reserve(list.elements.size());
    for (const ZVListElement& element : list.elements) {
        if (ZVTunnelInfoPtr record = readRecord(element, initTime))
            records.append(std::move(record));
    }
    postHistoryPage(std::move(records), list.hasMore);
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
