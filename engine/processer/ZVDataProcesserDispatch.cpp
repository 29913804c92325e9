// The engine's replies: which are read, how their data becomes records (on the delivering queue),
// and the main steps that apply them.

#include "engine/processer/ZVDataProcesser.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/model/LenientJson.h"
#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVEngineCommands.h"
#include "engine/util/ZVICONImageManager.h"
#include "engine/util/ZVUtils.h"
#include "link/client/YKComPacket.h"
#include "platform/NotificationCenter.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QVariant>

// Category for the warnings about bodies the engine sent but that were not stored, so these
// messages can be filtered by its name.
Q_LOGGING_CATEGORY(lcZVBodies, "zd.engine.bodies")

namespace {

// Built once on first call and shared afterwards. processInformation takes a copy of this list,
// appends the engine's own addresses and canonicalizes every entry, these included.
const QStringList& builtInLocalAddresses() {
    static const QStringList addresses = {
        QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("198.18.0.1"),
        QStringLiteral("fd12:1:1:1::2"), QStringLiteral("::1")};
    return addresses;
}

// A JSON boolean, or a number or numeric text read as one; absent otherwise.
std::optional<bool> boolValue(const QJsonValue& value) {
    // Checks run in order. A bool is taken as is, and a number is true when non-zero, so 2 and -1
    // both read true.
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    // Text is tried as a number first, so "0" and " 0.0 " read false and "1" reads true. Only
    // after that are the words compared, trimmed and lowercased, so "Yes" reads true and "NO"
    // reads false.
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return number != 0;
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no"))
            return false;
    }
    // Any other text, such as "maybe", and any array, object, null or absent value give nullopt,
    // so each caller picks its own default with value_or.
    return std::nullopt;
}

// An absent key or text that is not a number becomes 0. For example, a reply without
// service_start_time sets m_initTime to 0.
double doubleValue(const QJsonValue& value) {
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? number : 0;
    }
    return 0;
}

// Saturated, so that an engine's 1e300 cannot reach an out-of-range conversion.
qint64 integerValue(const QJsonValue& value) {
    return zd::json::toInt64(value);
}

// A record id as the engine sends it: a JSON number, or a text that is a whole integer.
bool isRecordId(const QJsonValue& value) {
    // A JSON number of any value counts, fractions included. Text must parse as a whole 64-bit
    // integer after trimming, so "42" passes while "4.2" and "" fail.
    if (value.isDouble())
        return true;
    if (!value.isString())
        return false;
    bool ok = false;
    value.toString().trimmed().toLongLong(&ok);
    return ok;
}

QVariant managerValue(const ZVBodyStore& store) {
    // Carries the store's address, not a copy, as an untyped pointer. The const is cast away only
    // to fit void*. Error and body notifications both put it under "manager".
    return QVariant::fromValue(static_cast<void*>(const_cast<ZVBodyStore*>(&store)));
}

} // namespace

// --- Dispatch ---------------------------------------------------------------------------------

void ZVDataProcesser::processPacket(const ZVComMessage& message) {
    const qint64 code = message.code();
    // Pings and ignored codes end here with no effect. Every other non-success code takes the
    // error path before the payload is looked at.
    if (code == YKComPacket::kCodePing || code == YKComPacket::kCodeIgnored)
        return;
    if (code != YKComPacket::kCodeSuccess) {
        handleErrorPacket(message);
        return;
    }
    // When processListText reports that it consumed the reply, nothing below runs for it.
    if (processListText(message))
        return;
    // A success without data is handled only for commands that familyListedBy maps to a family of
    // zero or more. Every other data-less reply is dropped.
    if (!message.data()) {
        // A rule list owed comes without one: the bookkeeping still counts it as come, and an
        // addition of a decrypted host is answered all the same.
        if (const qint64 cmd = message.cmd(); familyListedBy(cmd) >= 0) {
            // The rule bookkeeping is touched only from the main step, never from this delivering
            // thread.
            onMain([cmd](ZVDataProcesser& p) {
                p.noteRefusedRuleCommand(cmd);
                if (cmd == CmdAddMitMHost)
                    p.answerMitMAddition(MitMHostAnswer::Listed, p.m_mitMHosts);
            });
        }
        return;
    }
    // The reference stays valid for the whole switch because message outlives this call.
    const QJsonObject& data = *message.data();
    // Most cases parse here and move only the parsed values into an onMain step. processIcon and
    // processBody instead write to their stores directly from this thread.
    switch (message.cmd()) {
    case CmdInformation:
        processInformation(data);
        break;
    case CmdConfiguration: {
        const QJsonValue text = data.value(QLatin1String("configuration"));
        // A configuration that is absent or not text is parsed as empty text. That gives an empty
        // set, which clears every hidden group.
        const QSet<QString> hidden = hiddenGroupsFromConfiguration(text.isString() ? text.toString() : QString());
        onMain([hidden](ZVDataProcesser& p) {
            p.m_hiddenPolicyNames = hidden;
            p.postNotification(kZQTrafficInfoUpdated);
        });
        break;
    }
    case CmdCurrentTunnels:
        processCurrentSnapshot(data);
        break;
    case CmdHistory:
        processHistoryPage(data);
        break;
    case CmdRecordSwitch:
        processSwitch(data, false);
        break;
    case CmdMitMSwitch:
        processSwitch(data, true);
        break;
    case CmdTrafficTotals: {
        const ZVTrafficInfoPtr info = ZVTrafficInfo::initWithDictionary(data);
        onMain([info](ZVDataProcesser& p) { p.applyTrafficInfo(info); });
        break;
    }
    case CmdDNSList:
    case CmdDNSPush:
        processDNS(data);
        break;
    case CmdIcon:
        processIcon(data);
        break;
    case CmdRequestBody:
        processBody(data, true);
        break;
    case CmdResponseBody:
        processBody(data, false);
        break;
    case CmdTunnelIncrement: {
        const QJsonValue tunnels = data.value(QLatin1String("tunnels"));
        // An increment arrives either as an array under "tunnels" or as one element under
        // "tunnel_info", which gets wrapped in a one-element array. With neither key the empty
        // array parses to no records, so nothing is posted.
        if (tunnels.isArray())
            applyIncrementalTunnels(tunnels.toArray());
        else if (data.contains(QLatin1String("tunnel_info")))
            applyIncrementalTunnels(QJsonArray{data.value(QLatin1String("tunnel_info"))});
        else
            applyIncrementalTunnels(QJsonArray());
        break;
    }
    case CmdTunnelChunk:
        processTunnelChunk(data);
        break;
    case CmdUDPPush:
        processUDPPush(data);
        break;
    case CmdUDPChunk:
        processUDPChunk(data);
        break;
    default:
        // Rule lists and their changes go to the rule bookkeeping; anything else the dashboard
        // does not use.
        processRuleReply(message.cmd(), data);
        break;
    }
}

void ZVDataProcesser::handleErrorPacket(const ZVComMessage& message) {
    QVariantMap info;
    info.insert(QStringLiteral("cmd"), message.cmd());
    info.insert(QStringLiteral("code"), message.code());
    const QString text = message.message().value_or(QString());
    // An empty or absent message falls back to the localized text for the code. For example, -10
    // gives the "Tunnel not found" entry.
    info.insert(QStringLiteral("message"), text.isEmpty() ? descriptionForErrorCode(message.code()) : text);
    if (message.data()) {
        const QJsonValue tunnel = message.data()->value(QLatin1String("tunnel_id"));
        // Only a numeric tunnel_id is added. A textual id is left out here, although body replies
        // accept one.
        if (tunnel.isDouble())
            info.insert(QStringLiteral("tunnel_id"), integerValue(tunnel));
    }
    info.insert(QStringLiteral("manager"), managerValue(m_dumpManager));
    // Only plain values are captured, because message lives only for the length of this call.
    const bool history = message.cmd() == CmdHistory;
    const qint64 cmd = message.cmd();
    const bool mitMAddition = cmd == CmdAddMitMHost;
    onMain([info, history, cmd, mitMAddition](ZVDataProcesser& p) {
        // The bookkeeping, the MitM answer and the paging release all run before the notification
        // is posted, so its receivers already see the updated state.
        p.noteRefusedRuleCommand(cmd);
        if (mitMAddition)
            p.answerMitMAddition(MitMHostAnswer::Refused, QJsonArray());
        // A refused history request answers the page in flight, if any: paging may go on.
        if (history)
            p.clearHistoryPageInFlight();
        zd::NotificationCenter::defaultCenter().post(kZQServerErrorReceived, &p.m_dumpManager, info);
    });
}

QString ZVDataProcesser::descriptionForErrorCode(qint64 code) {
    struct Entry {
        qint64 code;
        const char* key;
        const char* english;
    };
    // Each entry pairs an engine code with a localization key and its English fallback.
    static constexpr Entry entries[] = {
        {-2, "board.protocol_version_does_not_match", "Protocol version does not match"},
        {-3, "board.password_does_not_match", "Password does not match"},
        {-4, "board.unknown_command", "Unknown command"},
        {-5, "board.parameter_error", "Parameter error"},
        {-6, "board.configuration_check_failed", "Configuration check failed"},
        {-7, "board.unknown_type", "Unknown type"},
        {-8, "board.factory_not_found", "Factory not found"},
        {-9, "board.storage_request_failed", "Storage request failed"},
        {-10, "board.tunnel_not_found", "Tunnel not found"},
        {-11, "board.parser_failed", "Parser failed"},
    };
    // A linear search over the ten entries. Any code not listed, positive codes included, gets the
    // generic "Request failed" text below.
    for (const Entry& entry : entries) {
        if (entry.code == code)
            return ZVLocalization::stringForKey(QLatin1String(entry.key), QLatin1String(entry.english));
    }
    return ZVLocalization::stringForKey(QStringLiteral("board.request_failed"),
                                        QStringLiteral("Request failed"));
}

// --- Element parsing --------------------------------------------------------------------------

QList<ZVTunnelInfoPtr> ZVDataProcesser::tunnelInfosFromElements(const QJsonValue& elements) const {
    QList<ZVTunnelInfoPtr> records;
    // Input that is not an array yields an empty list.
    if (!elements.isArray())
        return records;
    const QJsonArray array = elements.toArray();
    records.reserve(array.size());
    // Read once, so every record in one batch uses the same start time even if an information
    // reply updates it meanwhile.
    const double initTime = m_initTime.load();
    for (const QJsonValue& element : array) {
        ZVTunnelInfoPtr record;
        // An element may be an object or the JSON text of one. Other kinds, empty strings and
        // elements the factory returns null for are skipped, so the output can be shorter than the
        // input.
        if (element.isObject())
            record = ZVTunnelInfo::initWithJSONObject(element.toObject(), initTime);
        else if (element.isString() && !element.toString().isEmpty())
            record = ZVTunnelInfo::initWithJSONString(element.toString(), initTime);
        if (record)
            records.append(std::move(record));
    }
    return records;
}

ZVUDPTunnelInfoPtr ZVDataProcesser::udpInfoFromElement(const QJsonValue& element) const {
    const double initTime = m_initTime.load();
    // The same element rules as tunnelInfosFromElements, applied to one UDP element; anything
    // unusable gives nullptr.
    if (element.isObject())
        return ZVUDPTunnelInfo::initWithJSONObject(element.toObject(), initTime);
    if (element.isString() && !element.toString().isEmpty())
        return ZVUDPTunnelInfo::initWithJSONString(element.toString(), initTime);
    return nullptr;
}

QList<ZVUDPTunnelInfoPtr> ZVDataProcesser::udpInfosFromElements(const QJsonValue& elements) const {
    QList<ZVUDPTunnelInfoPtr> flows;
    if (!elements.isArray())
        return flows;
    const QJsonArray array = elements.toArray();
    flows.reserve(array.size());
    // Elements that give no flow are skipped silently.
    for (const QJsonValue& element : array) {
        if (auto flow = udpInfoFromElement(element))
            flows.append(std::move(flow));
    }
    return flows;
}

// --- Replies ----------------------------------------------------------------------------------

void ZVDataProcesser::processInformation(const QJsonObject& data) {
    const QJsonValue icon = data.value(QLatin1String("icon"));
    // An absent or empty "icon" leaves the current folder untouched.
    if (icon.isString() && !icon.toString().isEmpty()) {
        // Only the engine on this computer may choose a folder here for the icon files.
        ZVICONImageManager::sharedInstance().setIconFolderPath(icon.toString(), isLocalEngine());
    }
    // Stored here on the delivering thread rather than in the main step, so later replies parsed
    // on this queue already stamp records with the new start time.
    m_initTime = doubleValue(data.value(QLatin1String("service_start_time")));

    QStringList addresses = builtInLocalAddresses();
    const QJsonValue engineAddresses = data.value(QLatin1String("local_address"));
    if (engineAddresses.isArray()) {
        // Non-string entries are skipped. Duplicates of built-in addresses are kept.
        for (const QJsonValue& entry : engineAddresses.toArray()) {
            if (entry.isString())
                addresses.append(entry.toString());
        }
    }
    // Every entry, built-in ones included, is stored in canonical form.
    for (QString& address : addresses)
        address = ZVUtils::canonicalHost(address);

    // Absent or unreadable flags read as off.
    const bool mitm = boolValue(data.value(QLatin1String("mitm_enable"))).value_or(false);
    const bool recorder = boolValue(data.value(QLatin1String("record_traffic"))).value_or(false);
    const QJsonValue hosts = data.value(QLatin1String("mitm_hosts"));
    const QJsonArray hostList = hosts.isArray() ? hosts.toArray() : QJsonArray();
    onMain([addresses, mitm, recorder, hostList](ZVDataProcesser& p) {
        // The locality cache is cleared only when the address list actually differs from the
        // stored one.
        if (p.m_localIPs != addresses)
            p.m_localityCache.clear();
        p.m_localIPs = addresses;
        p.m_mitmEnabled = mitm;
        p.m_recorderEnabled = recorder;
        p.m_mitMHosts = hostList;
        // All three notifications are posted on every information reply, even when no value
        // changed.
        p.postNotification(kZQMitMHostsRefreshed);
        p.postNotification(kZQMitMStateChanged);
        p.postNotification(kZQRecorderStateChanged);
    });
}

void ZVDataProcesser::processCurrentSnapshot(const QJsonObject& data) {
    // Both this and the snapshot go through onMain, so the main thread applies the truncation
    // state before the records.
    postTruncation(data.value(QLatin1String("has_more")), data.value(QLatin1String("message")));
    const QJsonValue tunnels = data.value(QLatin1String("tunnels"));
    applyCurrentTunnelSnapshot(tunnels.isArray() ? tunnels.toArray() : QJsonArray());
}

void ZVDataProcesser::postTruncation(const QJsonValue& hasMore, const QJsonValue& text) {
    // A reply that is not truncated posts nullopt, which clears any earlier message. The
    // notification is posted either way.
    const bool truncated = boolValue(hasMore).value_or(false);
    std::optional<QString> truncation;
    if (truncated) {
        // The engine's own text wins when it sent non-empty text; otherwise the localized default
        // is used.
        if (text.isString() && !text.toString().isEmpty())
            truncation = text.toString();
        else
            truncation = ZVLocalization::stringForKey(
                QStringLiteral("board.the_engine_truncated_this_list_because_it"),
                QStringLiteral("The engine truncated this list because it exceeded the packet limit."));
    }
    onMain([truncation](ZVDataProcesser& p) {
        p.m_truncationMessage = truncation;
        p.postNotification(kZQCurrentTunnelTruncated);
    });
}

void ZVDataProcesser::applyCurrentTunnelSnapshot(const QJsonArray& elements) {
    postSnapshot(tunnelInfosFromElements(elements));
}

void ZVDataProcesser::postSnapshot(QList<ZVTunnelInfoPtr> records) {
    // The parsed list is moved, not copied, into the main step.
    onMain([records = std::move(records)](ZVDataProcesser& p) mutable {
        p.applySnapshot(std::move(records));
    });
}

void ZVDataProcesser::applyIncrementalTunnels(const QJsonArray& elements) {
    QList<ZVTunnelInfoPtr> records = tunnelInfosFromElements(elements);
    // An increment that parses to no records schedules no main work.
    if (records.isEmpty())
        return;
    onMain([records = std::move(records)](ZVDataProcesser& p) { p.applyIncrement(records); });
}

void ZVDataProcesser::processHistoryPage(const QJsonObject& data) {
    postHistoryPage(tunnelInfosFromElements(data.value(QLatin1String("tunnels"))),
                    data.value(QLatin1String("has_more")));
}

void ZVDataProcesser::postHistoryPage(QList<ZVTunnelInfoPtr> records, const QJsonValue& hasMoreValue) {
    // An absent or unreadable has_more reads as no more pages.
    const bool hasMore = boolValue(hasMoreValue).value_or(false);
    onMain([records = std::move(records), hasMore](ZVDataProcesser& p) {
        p.applyHistoryPage(records, hasMore);
    });
}

void ZVDataProcesser::processSwitch(const QJsonObject& data, bool mitm) {
    // When "c" is absent or unreadable, the main step flips the current value instead. For
    // example, with the recorder on, a reply without "c" turns it off.
    const std::optional<bool> state = boolValue(data.value(QLatin1String("c")));
    onMain([state, mitm](ZVDataProcesser& p) {
        bool& field = mitm ? p.m_mitmEnabled : p.m_recorderEnabled;
        field = state.value_or(!field);
        p.postNotification(mitm ? kZQMitMStateChanged : kZQRecorderStateChanged);
    });
}

void ZVDataProcesser::processDNS(const QJsonObject& data) {
    // Entries come in the order of the three groups below. Each group must be an array of objects;
    // everything else in it is skipped.
    QList<ZVDNSInfoPtr> entries;
    const auto addGroup = [&](const char* key, ZVDNSType type) {
        const QJsonValue group = data.value(QLatin1String(key));
        if (!group.isArray())
            return;
        for (const QJsonValue& element : group.toArray()) {
            if (element.isObject()) {
                if (auto entry = ZVDNSInfo::initWithDictionary(element.toObject(), type))
                    entries.append(std::move(entry));
            }
        }
    };
    addGroup("host_file", ZVDNSType::System);
    addGroup("host_config", ZVDNSType::Config);
    addGroup("record", ZVDNSType::Dynamic);
    // The whole list replaces m_dnsIfs. A list or push carrying none of the groups therefore
    // empties it.
    onMain([entries = std::move(entries)](ZVDataProcesser& p) {
        p.m_dnsIfs = entries;
        p.postNotification(kZQDNSRefreshed);
    });
}

void ZVDataProcesser::processIcon(const QJsonObject& data) {
    const QJsonValue icons = data.value(QLatin1String("icon"));
    // The value must be an object that maps a key to icon text. A non-object, an empty object or a
    // non-text value writes nothing.
    if (!icons.isObject())
        return;
    const QJsonObject object = icons.toObject();
    if (object.isEmpty())
        return;
    // Only the first entry, in the object's key order, is written.
    const auto first = object.constBegin();
    if (first.value().isString())
        ZVICONImageManager::sharedInstance().writeBundleId(first.key(), first.value().toString());
}

void ZVDataProcesser::processBody(const QJsonObject& data, bool request) {
    const QJsonValue id = data.value(QLatin1String("tunnel_id"));
    // Computed before validation. Even when there is a fault, this value is what the notification
    // below carries as "id".
    const qint64 record = integerValue(id);
    const QJsonValue text = data.value(QLatin1String("data"));
    // A body that cannot be tied to its connection, or cannot be read, is not stored: under a
    // made-up id it would later be shown as another connection's body. The notification still
    // follows, so a waiting view reads the store again and finds nothing.
    const char* fault = nullptr;
    if (!isRecordId(id))
        fault = "no numeric \"tunnel_id\"";
    else if (!text.isUndefined() && !text.isNull() && !text.isString())
        fault = "\"data\" is not text";
    else if (text.isString()) {
        if (const auto body = ZVUtils::base64DecodeData(text.toString(), false)) {
            if (request)
                m_dumpManager.storeRequestData(*body, record);
            else
                m_dumpManager.storeResponseData(*body, record);
        } else {
            fault = "\"data\" is not base64";
        }
    }
    if (fault)
        qCWarning(lcZVBodies, "Stored no %s body from the engine: %s", request ? "request" : "response", fault);
    std::weak_ptr<ZVDataProcesser> weak = weak_from_this();
    // Always later on the main queue, even when the reply came on the main thread: the body view
    // reads the store again in response and must not re-enter its own request.
    zd::Queue::main()->async([weak, record, request] {
        const auto self = weak.lock();
        if (!self)
            return;
        QVariantMap info;
        info.insert(QStringLiteral("manager"), managerValue(self->m_dumpManager));
        info.insert(QStringLiteral("id"), record);
        zd::NotificationCenter::defaultCenter().post(
            request ? kZQDumpRequestReceived : kZQDumpResponseReceived, &self->m_dumpManager, info);
    });
}

// Collects the chunks of one snapshot; the caller holds m_pendingLock. For example, chunks of 3
// and then 2 records, with has_more true and then false, return one array of 5. Each earlier chunk
// returns nullopt.
std::optional<QJsonArray> ZVDataProcesser::gatherChunk(std::optional<PendingSnapshot>& pending,
                                                       const QJsonObject& data, const char* list) {
    // A chunk with reset throws away any partial snapshot and starts a new one.
    const bool reset = boolValue(data.value(QLatin1String("reset"))).value_or(false);
    const bool hasMore = boolValue(data.value(QLatin1String("has_more"))).value_or(false);
    if (reset || !pending)
        pending = PendingSnapshot();
    // Once a snapshot is dropped, its remaining chunks are discarded without being read.
    if (pending->dropped) {
        // The rest of a snapshot already given up; its end readies the next one.
        if (!hasMore)
            pending.reset();
        return std::nullopt;
    }
    const QJsonValue tunnels = data.value(QLatin1String("tunnels"));
    if (tunnels.isArray()) {
        const QJsonArray chunk = tunnels.toArray();
        // The frame's own JSON text is gone by now; writing the chunk again is the measure.
        pending->bytes += QJsonDocument(chunk).toJson(QJsonDocument::Compact).size();
        if (pending->elements.size() + chunk.size() > kSnapshotRecordLimit ||
            pending->bytes > kSnapshotByteLimit) {
            qWarning("Dropped a chunked %s snapshot of more than %lld records or %lld bytes", list,
                     static_cast<long long>(kSnapshotRecordLimit),
                     static_cast<long long>(kSnapshotByteLimit));
            // An oversized snapshot that has more chunks to come becomes a dropped marker, so
            // those chunks are skipped. If this was its last chunk, the state simply resets.
            if (hasMore)
                *pending = PendingSnapshot{{}, 0, true};
            else
                pending.reset();
            return std::nullopt;
        }
        for (const QJsonValue& element : chunk)
            pending->elements.append(element);
    }
    // A chunk without a "tunnels" array still counts. A final one completes the snapshot with what
    // was gathered, and a lone final one returns an empty array.
    if (hasMore)
        return std::nullopt;
    QJsonArray complete = std::move(pending->elements);
    pending.reset();
    return complete;
}

void ZVDataProcesser::processTunnelChunk(const QJsonObject& data) {
    std::optional<QJsonArray> complete;
    {
        // The lock covers assembly only. Parsing and posting the finished array happen after it is
        // released.
        std::lock_guard guard(m_pendingLock);
        complete = gatherChunk(m_pendingTunSnapshot, data, "live");
    }
    if (complete)
        applyCurrentTunnelSnapshot(*complete);
}

void ZVDataProcesser::processUDPPush(const QJsonObject& data) {
    QList<ZVUDPTunnelInfoPtr> flows;
    const QJsonValue tunnels = data.value(QLatin1String("tunnels"));
    if (tunnels.isArray())
        flows = udpInfosFromElements(tunnels);
    else if (data.contains(QLatin1String("tunnel_info"))) {
        if (auto flow = udpInfoFromElement(data.value(QLatin1String("tunnel_info"))))
            flows.append(std::move(flow));
    }
    // An empty push posts nothing.
    if (flows.isEmpty())
        return;
    onMain([flows = std::move(flows)](ZVDataProcesser& p) { p.applyUDPPush(flows); });
}

void ZVDataProcesser::processUDPChunk(const QJsonObject& data) {
    std::optional<QJsonArray> complete;
    {
        std::lock_guard guard(m_pendingLock);
        complete = gatherChunk(m_pendingUDPSnapshot, data, "UDP");
    }
    // A completed snapshot is applied even when it is empty, unlike a push.
    if (!complete)
        return;
    QList<ZVUDPTunnelInfoPtr> flows = udpInfosFromElements(*complete);
    onMain([flows = std::move(flows)](ZVDataProcesser& p) mutable {
        p.applyUDPSnapshot(std::move(flows));
    });
}

// --- Hidden proxy groups ----------------------------------------------------------------------

QStringList ZVDataProcesser::splitOutsideQuotes(const QString& text, QChar separator) {
    // Quotes and backslashes stay in the parts. For example, splitting a="x,y",b on ',' gives
    // a="x,y" and b. An unclosed quote keeps the rest of the text in one part, and empty text
    // gives a single empty part.
    QStringList parts;
    QString current;
    QChar quote;  // null: no quote open
    bool escaped = false;
    for (const QChar c : text) {
        if (escaped) {
            current.append(c);
            escaped = false;
            continue;
        }
        // A backslash escapes the next character only inside quotes. Outside quotes it is ordinary
        // text.
        if (c == QLatin1Char('\\') && !quote.isNull()) {
            current.append(c);
            escaped = true;
            continue;
        }
        // A quote of the other kind inside an open quote is literal. Only the same kind closes it.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            if (quote.isNull())
                quote = c;
            else if (quote == c)
                quote = QChar();
            current.append(c);
            continue;
        }
        // A trailing separator yields a trailing empty part.
        if (c == separator && quote.isNull()) {
            parts.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    parts.append(current);
    return parts;
}

QString ZVDataProcesser::unquoteValue(const QString& text) {
    QString value = text.trimmed();
    // Strips one matching pair of outer quotes after trimming: 'a b' becomes a b. Mismatched
    // quotes or a lone quote are left as they are, and inner whitespace is kept.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    return value;
}

// For example, under [Proxy Group] the line Out = select, a, hidden=true splits into name Out and
// the rejoined rest select, a, hidden=true. The option hidden=true then adds Out to the set.
QSet<QString> ZVDataProcesser::hiddenGroupsFromConfiguration(const QString& configuration) {
    QSet<QString> hidden;
    if (configuration.isEmpty())
        return hidden;
    bool inGroups = false;
    const QStringList lines = configuration.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The section name matches regardless of case. Any other header ends the group section
            // until [proxy group] appears again.
            inGroups = line.toLower() == QLatin1String("[proxy group]");
            continue;
        }
        if (!inGroups)
            continue;
        const QStringList parts = splitOutsideQuotes(line, QLatin1Char('='));
        // Lines without an unquoted '=' are skipped.
        if (parts.size() < 2)
            continue;
        const QString name = unquoteValue(parts.first());
        if (name.isEmpty())
            continue;
        // The name ends at the first unquoted '='. The rest is joined back because options contain
        // '=' themselves.
        const QString rest = parts.mid(1).join(QLatin1Char('='));
        for (const QString& option : splitOutsideQuotes(rest, QLatin1Char(','))) {
            const QStringList pair = splitOutsideQuotes(option, QLatin1Char('='));
            // Options without '=', such as plain policy names, are skipped.
            if (pair.size() < 2)
                continue;
            const QString key = unquoteValue(pair.first()).toLower();
            const QString value = unquoteValue(pair.mid(1).join(QLatin1Char('='))).toLower();
            // Only true, yes or 1 hide the group, in any case. hidden=false or hidden=0 leave it
            // visible, and the first match ends the option scan.
            if (key == QLatin1String("hidden") &&
                (value == QLatin1String("true") || value == QLatin1String("yes") ||
                 value == QLatin1String("1"))) {
                hidden.insert(name);
                break;
            }
        }
    }
    return hidden;
}
