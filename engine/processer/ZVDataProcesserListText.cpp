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
    QList<LiveText> previous;
    {
        std::lock_guard guard(m_liveTextLock);
        previous = std::exchange(m_liveByText, {});
        if (m_liveByTextInitTime != initTime)
            previous.clear();
    }
    // Each previous record is taken once, so that a list naming the same text twice still has two
    // records, as it always had; of equal texts, the earliest not yet taken is the one given.
    QList<bool> taken(previous.size(), false);
    // The list comes mostly in the order it came a second ago, so the previous record after the
    // last one found is tried first, with one comparison of bytes: a text that is the same as
    // before is neither hashed nor looked up. Any other text is looked for by its hash among the
    // previous texts, filed by the hashes they were filed under when they came.
    qsizetype cursor = 0;
    std::optional<QMultiHash<size_t, qsizetype>> byHash;
    // The hashes of the records the cursor went past without taking them: an equal text there
    // comes before the one at the cursor.
    QSet<size_t> passed;
    const auto lookUp = [&](size_t hash, QByteArrayView json) -> ZVTunnelInfoPtr {
        if (!byHash) {
            byHash.emplace();
            byHash->reserve(previous.size());
            // A lookup finds the last of equal keys inserted first: inserted backwards, the
            // earliest of equal texts comes first.
            for (qsizetype i = previous.size() - 1; i >= 0; --i) {
                if (!taken.at(i))
                    byHash->insert(previous.at(i).hash, i);
            }
        }
        for (auto it = byHash->find(hash); it != byHash->end() && it.key() == hash; ++it) {
            const qsizetype i = *it;
            if (taken.at(i) || QByteArrayView(previous.at(i).record->sourceJson()) != json)
                continue;
            taken[i] = true;
            byHash->erase(it);
            // Elements that moved or came in between: go on in order from the one found.
            for (; cursor < i; ++cursor) {
                if (!taken.at(cursor))
                    passed.insert(previous.at(cursor).hash);
            }
            return previous.at(i).record;
        }
        return {};
    };
    QList<ZVTunnelInfoPtr> records;
    records.reserve(elements.size());
    QList<LiveText> kept;
    kept.reserve(elements.size());
    for (const ZVListElement& element : elements) {
        if (element.json.isEmpty()) {
            if (ZVTunnelInfoPtr record = readRecord(element, initTime))
                records.append(std::move(record));
            continue;
        }
        while (cursor < previous.size() && taken.at(cursor))
            ++cursor;
        LiveText entry;
        if (cursor < previous.size() && !passed.contains(previous.at(cursor).hash) &&
            QByteArrayView(previous.at(cursor).record->sourceJson()) == element.json) {
            taken[cursor] = true;
            entry = previous.at(cursor);
        } else {
            entry.hash = m_liveTextHash(element.json);
            entry.record = lookUp(entry.hash, element.json);
            if (!entry.record) {
                // Mostly a connection whose counts changed, in the place of its previous text:
                // the next element is looked for after that one.
                if (cursor < previous.size())
                    passed.insert(previous.at(cursor++).hash);
                entry.record = readRecord(element, initTime);
            }
            if (!entry.record)
                continue;
        }
        records.append(entry.record);
        kept.append(std::move(entry));
    }
    std::lock_guard guard(m_liveTextLock);
    m_liveByText = std::move(kept);
    m_liveByTextInitTime = initTime;
    // Of the records in `previous`, those that left or changed go with it; the lists on the main
    // thread may still show them, and whichever lets go last frees them.
    return records;
}
