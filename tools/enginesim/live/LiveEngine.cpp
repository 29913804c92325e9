/*
 * Simulates a proxy engine's live connection state and answers the engine's commands from it. The
 * constructor fills a history of closed connections, a set of open ones, UDP flows and DNS records
 * from the TrafficGenerator. Each timer tick then moves time to the wall clock, closes and opens
 * connections and grows byte counts. Handlers and ticks run on different queues and share State
 * under m_lock. Every path builds its packets under the lock and sends them only after releasing
 * it, through send().
 */
#include "tools/enginesim/live/LiveEngine.h"

#include "platform/Timer.h"
#include "tools/enginesim/traffic/SimBodies.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace zd::enginesim {

namespace {

// A 1x1 PNG: what the engine sends for an application it has an icon for.
const char kIconPngBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// Size of the object serialised as compact JSON, which is the form the reply budget is measured
// in.
qint64 jsonSize(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).size();
}

// Reads an id or count that may arrive as a JSON number or as a decimal string. Booleans, null, a
// missing value or an unparsable string give the fallback.
qint64 integerOf(const QJsonValue& value, qint64 fallback) {
    if (value.isDouble()) {
        // Integral numbers come exactly; a double beyond 64 bits is no id or count at all.
        const double number = value.toDouble();
        if (!(number > -9.2e18 && number < 9.2e18))
            return fallback;
        // toInteger returns its default for a non-integral double, so 3.7 falls back to
        // qint64(3.7), which is 3. An integral double comes back exactly.
        return value.toInteger(qint64(number));
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        return ok ? n : fallback;
    }
    return fallback;
}

double nowSeconds() {
    // Wall-clock time in seconds since 1970, with millisecond resolution.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

qint64 idOf(const QJsonObject& tunnel) {
    return integerOf(tunnel.value("id"), 0);
}

qint64 endIdOf(const QJsonObject& tunnel) {
    return integerOf(tunnel.value("endId"), 0);
}

// The message a body request hands over: the header block and the body it announces of an
// exchange the engine could read; the relayed TLS bytes of any other connection.
QByteArray messageOf(const QJsonObject& tunnel, bool request, const SimBodyShares& shares) {
    // A tunnel without a usable id reads as 0, and the bodies are keyed by that id.
    const qint64 id = integerOf(tunnel.value("id"), 0);
    const bool decrypted = !tunnel.value("SSLHost").toString().isEmpty();
    // Only a connection of type 1, or one with an SSLHost, has readable headers. Every other
    // connection hands over the stream bytes for its id.
    if (integerOf(tunnel.value("type"), 0) != 1 && !decrypted)
        return SimBodies::encryptedStream(id, request);
    // A decrypted connection keeps its headers under the SSL-prefixed keys, so request and
    // response each have two possible sources.
    const char* key = request ? (decrypted ? "SSLHeaderString" : "headerString")
                              : (decrypted ? "SSLResponseHeader" : "responseHeader");
    const QString head = tunnel.value(QLatin1String(key)).toString();
    if (head.isEmpty())
        return QByteArray();  // not answered yet
    // The header block is handed over alone when the tunnel says that side carried no body.
    const bool carries = tunnel.value(request ? "hasSend" : "hasReceive").toBool();
    return head.toUtf8() + (carries ? SimBodies::body(id, request, nullptr, shares) : QByteArray());
}

// An error reply: a code, an optional message and optional data, such as the tunnel id that was
// asked for.
EngineSimReply failure(qint64 code, const QString& message, const QJsonObject& data = {}) {
    EngineSimReply r;
    r.code = code;
    r.message = message;
    r.data = data;
    return r;
}

} // namespace

// A record with its compact JSON size (and a comma). Serialising a record only to measure it is
// the dearest step of building an engine with thousands of them, and most are never measured:
// the size is worked out when a reply first needs it and again only after a change. Every use
// is under the engine's lock.
struct Entry {
    // Changing this object requires refresh() afterwards, or size() keeps returning the old
    // measurement.
    QJsonObject tunnel;

    Entry() = default;
    explicit Entry(QJsonObject t) : tunnel(std::move(t)) {}
    qint64 size() const
    {
        // -1 marks the size as unknown. The extra byte counts the comma that separates records in
        // an array.
        if (m_size < 0)
            m_size = jsonSize(tunnel) + 1;
        return m_size;
    }
    void refresh() { m_size = -1; }

private:
    mutable qint64 m_size = -1;
};

qint64 idOf(const Entry& e) {
    return idOf(e.tunnel);
}

qint64 endIdOf(const Entry& e) {
    return endIdOf(e.tunnel);
}

struct LiveEngine::State {
    explicit State(const LiveEngineConfig& config) : generator(config.seed)
    {
        generator.setOddTextsPercent(config.oddTextsPercent);
    }

    TrafficGenerator generator;
    // Positions matter: tick() picks the connections to close by index into this list.
    QList<Entry> open;              // in the order they opened
    QSet<qint64> changed;           // open connections changed since the last increment push
    QList<Entry> history;           // closed connections in end-id order
    // UDP flows, oldest first, capped at 8000 by tick().
    QList<QJsonObject> udp;
    // Ids of the flows added since the last tick, which a UDP push selects by. It is cleared on
    // every tick whether the push is on or not.
    QList<qint64> udpChanged;
    // The DNS object answered by command 13 and pushed as 52. Its "record" array holds the dynamic
    // records.
    QJsonObject dns;
    SimRules rules;
    QSet<qint64> unrecorded;        // connections opened while capture was off
    bool started = false;           // the records made before the start are made
    bool recording = true;
    bool mitm = false;
    bool dnsPush = false;
    bool udpPush = false;
    bool tunnelPush = false;
    // Counts toward config.profileReloadTicks. It is reset after each reload.
    int ticksSinceReload = 0;
};

LiveEngine::LiveEngine(LiveEngineConfig config)
    : m_config(std::move(config)), d(std::make_unique<State>(m_config)) {
    d->recording = m_config.recording;
    d->mitm = m_config.mitm;
    TrafficGenerator& g = d->generator;
    g.setBodyShares(m_config.bodyShares);
    // The lambda keeps a raw pointer to State, which d owns for the engine's whole life. Before
    // started is set, only the rules decide decryption; afterwards MitM must also be on.
    g.setDecryption([state = d.get()](const QString& host, qint64 port) {
        return (!state->started || state->mitm) && state->rules.decrypts(host, port);
    });
    for (int i = 0; i < m_config.initialHistory; ++i) {
        TunnelShape shape = d->generator.randomShape();
        shape.open = false;
        d->history.append(Entry(d->generator.tunnel(shape)));
    }
    // Generated closed tunnels arrive in random end order. Sorting by end id lets newestEndId()
    // and the end-id history forms rely on list order.
    std::sort(d->history.begin(), d->history.end(),
              [](const Entry& a, const Entry& b) { return endIdOf(a) < endIdOf(b); });
    for (int i = 0; i < m_config.openTarget; ++i) {
        TunnelShape shape = d->generator.randomShape();
        shape.open = true;
        d->open.append(Entry(d->generator.tunnel(shape)));
    }
    for (int i = 0; i < m_config.initialUdpFlows; ++i)
        d->udp.append(d->generator.udpFlow());
    d->dns = d->generator.dnsReply();
    // The engine's present is the latest moment of what it has made, so nothing ends in the future.
    for (const Entry& e : std::as_const(d->history))
        g.setUptime(std::max(g.uptime(), e.tunnel.value("t_end").toDouble()));
    // Records carry times relative to the start; a fixed start far from today would put every
    // record at another time of day than the dashboard's own clock.
    g.setServiceStartTime(m_config.serviceStartTime.value_or(nowSeconds() - g.uptime()));
    // From now on records start at the present, which the ticks keep with this computer's clock.
    g.setRealTime(true);
    // Set last so that every record made above was decided by the rules alone. Every later tunnel
    // also needs the MitM switch.
    d->started = true;
}

LiveEngine::~LiveEngine() {
    // Stops the timer so that no tick runs against a destroyed engine.
    stop();
}

QJsonObject LiveEngine::packet(quint64 cmd, const QJsonObject& data) {
    // Every command is answered or pushed in this one frame shape. The command number goes under
    // "t" and the payload under "d".
    return QJsonObject{{"v", 1.0}, {"c", 1}, {"i", 0}, {"t", qint64(cmd)}, {"d", data}};
}

void LiveEngine::install(EngineSimServer& server) {
    m_server = &server;
    // Command numbers that the switch in replyLocked answers or that it passes on to the rules.
    // Each gets the same handler.
    static const quint64 served[] = {1,  2,  7,  8,  10, 11, 12, 13,  14,  15,  16,  17,  18,
                                     19, 20, 21, 22, 70, 71, 72, 73,  80,  81,  82,  83,  90,
                                     91, 92, 93, 104, 105, 106, 107, 108, 109, 110, 111};
    for (quint64 cmd : served) {
        server.setHandler(cmd, [this](const EngineSimRequest& request) {
            return reply(request.cmd, request.data);
        });
    }
}

void LiveEngine::start() {
    // Cancels any running timer first, so that only one timer ever drives tick().
    stop();
    // The serial queue is created once and reused by later starts. Ticks therefore never overlap
    // one another.
    if (!m_queue)
        m_queue = zd::Queue::serial(QStringLiteral("enginesim.live"));
    m_timer = zd::Timer::create(m_queue, [this] { tick(); });
    // Ticks repeat every config.tickInterval.
    m_timer->setSchedule(m_config.tickInterval, m_config.tickInterval, std::chrono::milliseconds(10));
    m_timer->resume();
}

void LiveEngine::stop() {
    if (m_timer) {
        m_timer->cancel();
        m_timer.reset();
    }
}

void LiveEngine::send(const QList<QJsonObject>& packets) {
    // Never under the state lock: the server's queue may be waiting for it in a handler.
    if (!m_server)
        return;
    // Packets go out in the order they were collected: increments before UDP before DNS within one
    // tick.
    for (const QJsonObject& p : packets)
        m_server->push(p);
}

void LiveEngine::tick() {
    QList<QJsonObject> outgoing;
    {
    std::lock_guard guard(m_lock);
    TrafficGenerator& g = d->generator;
    // Uptime follows the wall clock measured from the service start but never moves backwards.
    // Records closed this tick end at that time.
    g.setUptime(std::max(g.uptime(), nowSeconds() - g.serviceStartTime()));
    if (m_config.profileReloadTicks > 0 && ++d->ticksSinceReload >= m_config.profileReloadTicks) {
        d->ticksSinceReload = 0;
        d->rules.reloadProfile();
    }

    // Some connections end; about as many start, so the live list keeps its size.
    const int closing = std::min<int>(m_config.churnPerTick, int(d->open.size()));
    for (int i = 0; i < closing; ++i) {
        // The stride spreads closures over the list as it shrinks. With 40 open this takes index
        // 0, then 7 of 39, 14 of 38 and 21 of 37.
        Entry entry = d->open.takeAt((i * 7) % d->open.size());
        // A closed connection must not appear in a later increment push of open ones.
        d->changed.remove(idOf(entry));
        g.closeTunnel(entry.tunnel, 2, g.uptime());
        // closeTunnel changed the record, so its cached size is no longer valid.
        entry.refresh();
        d->history.append(entry);
    }
    while (d->history.size() > m_config.historyLimit)
        d->unrecorded.remove(idOf(d->history.takeFirst()));
    // New connections count as changed so the next increment announces them. With capture off
    // their bodies are marked as not recorded.
    while (d->open.size() < m_config.openTarget) {
        TunnelShape shape = g.randomShape();
        shape.open = true;
        Entry entry(g.tunnel(shape));
        d->changed.insert(idOf(entry));
        if (!d->recording)
            d->unrecorded.insert(idOf(entry));
        d->open.append(entry);
    }
    // The rest carry more bytes.
    for (qsizetype i = 0; i < d->open.size(); i += 3) {
        Entry& entry = d->open[i];
        QJsonObject& tunnel = entry.tunnel;
        const qint64 rx = integerOf(tunnel.value("rx"), 0) + 1200 + (i % 17) * 100;
        const qint64 tx = integerOf(tunnel.value("tx"), 0) + 300 + (i % 5) * 40;
        tunnel.insert("rx", rx);
        tunnel.insert("tx", tx);
        tunnel.insert("rx_speed", 1200 + (i % 17) * 100);
        tunnel.insert("tx_speed", 300 + (i % 5) * 40);
        entry.refresh();
        d->changed.insert(idOf(tunnel));
    }

    QJsonObject flow = g.udpFlow();
    d->udp.append(flow);
    d->udpChanged.append(idOf(flow));
    while (d->udp.size() > 8000)
        d->udp.removeFirst();

    // The increment is built, and changed is cleared, only while the tunnel push is on. Changes
    // otherwise accumulate until a snapshot or increment clears them.
    if (d->tunnelPush)
        outgoing += incrementPackets();
    if (d->udpPush) {
        QJsonArray pushed;
        for (const QJsonObject& f : std::as_const(d->udp))
            if (d->udpChanged.contains(idOf(f)))
                pushed.append(f);
        outgoing.append(packet(54, QJsonObject{{"tunnels", pushed}}));
    }
    d->udpChanged.clear();
    if (d->dnsPush)
        outgoing.append(packet(52, d->dns));
    }
    send(outgoing);
}

QList<QJsonObject> LiveEngine::incrementPackets() {
    QJsonArray changed;
    // Walks the open list rather than the set, so changed connections go out in open order and ids
    // already closed are skipped.
    for (const Entry& entry : std::as_const(d->open))
        if (d->changed.contains(idOf(entry)))
            changed.append(entry.tunnel);
    d->changed.clear();
    if (changed.isEmpty())
        return {};
    // No packet at all when nothing changed.
    return {packet(51, QJsonObject{{"tunnels", changed}})};
}

template <typename List, typename Element>
QList<QJsonObject> chunksOf(quint64 cmd, const List& all, int perChunk, Element element) {
    QList<QJsonObject> packets;
    // A non-positive chunk size becomes 1.
    perChunk = std::max(1, perChunk);
    const qsizetype total = all.size();
    qsizetype at = 0;
    // The do-while makes an empty list still yield one packet, with reset true and has_more false.
    // With 450 items and perChunk 200 there are three packets: the first has reset true, and
    // has_more reads true, true, false.
    do {
        QJsonArray chunk;
        for (qsizetype i = at; i < std::min(total, at + perChunk); ++i)
            chunk.append(element(all[i]));
        const bool first = at == 0;
        at += perChunk;
        packets.append(LiveEngine::packet(cmd, QJsonObject{{"reset", first}, {"tunnels", chunk}, {"has_more", at < total}}));
    } while (at < total);
    return packets;
}

QList<QJsonObject> LiveEngine::tunnelChunks(int perChunk) const {
    return chunksOf(53, d->open, perChunk, [](const Entry& e) { return e.tunnel; });
}

QList<QJsonObject> LiveEngine::udpChunks(int perChunk) const {
    return chunksOf(55, d->udp, perChunk, [](const QJsonObject& o) { return o; });
}

void LiveEngine::pushIncrement() {
    QList<QJsonObject> outgoing;
    {
        std::lock_guard guard(m_lock);
        outgoing = incrementPackets();
    }
    send(outgoing);
}

void LiveEngine::pushTunnelSnapshot(int perChunk) {
    QList<QJsonObject> outgoing;
    {
        std::lock_guard guard(m_lock);
        outgoing = tunnelChunks(perChunk);
        // The snapshot covers every open connection, so pending increments would only repeat it.
        d->changed.clear();
    }
    send(outgoing);
}

void LiveEngine::pushUdpSnapshot(int perChunk) {
    QList<QJsonObject> outgoing;
    {
        std::lock_guard guard(m_lock);
        outgoing = udpChunks(perChunk);
    }
    send(outgoing);
}

std::optional<EngineSimReply> LiveEngine::reply(quint64 cmd, const QJsonObject& data) {
    QList<QJsonObject> outgoing;
    std::optional<EngineSimReply> answer;
    {
        std::lock_guard guard(m_lock);
        // Packets the command triggers are collected here and sent once the lock is released.
        answer = replyLocked(cmd, data, outgoing);
    }
    send(outgoing);
    return answer;
}

std::optional<EngineSimReply> LiveEngine::replyLocked(quint64 cmd, const QJsonObject& data,
                                                      QList<QJsonObject>& outgoing) {
    TrafficGenerator& g = d->generator;
    switch (cmd) {
    case 1: {
        // Engine information. The icon folder is included only when configured.
        QJsonObject info{{"service_start_time", g.serviceStartTime()},
                         {"local_address", TrafficGenerator::localAddresses()},
                         {"mitm_enable", d->mitm},
                         {"record_traffic", d->recording},
                         {"mitm_hosts", d->rules.hosts()}};
        if (!m_config.iconFolder.isEmpty())
            info.insert("icon", m_config.iconFolder);
        return ok(info);
    }
    case 2: {
        QString text = QStringLiteral("[General]\nloglevel = notify\n\n[Proxy Group]\n");
        const QStringList policies = g.policies();
        text += QStringLiteral("Main = select, %1\n").arg(policies.join(QStringLiteral(", ")));
        // The backup group lists only the first policy, or an empty name when there are no
        // policies.
        text += QStringLiteral("\"Backup Group\" = select, %1, hidden=true\n").arg(policies.value(0));
        return ok(QJsonObject{{"configuration", text}});
    }
    case 7: {
        QJsonArray tunnels;
        qint64 used = 0;
        bool cut = false;
        // Takes open connections in order until the next one would exceed replyBudget. "has_more"
        // and the message report the cut.
        for (const Entry& entry : std::as_const(d->open)) {
            if (used + entry.size() > m_config.replyBudget) {
                cut = true;
                break;
            }
            used += entry.size();
            tunnels.append(entry.tunnel);
        }
        QJsonObject reply{{"tunnels", tunnels}, {"has_more", cut}};
        if (cut)
            reply.insert("message", QStringLiteral("Only the first %1 of %2 connections are listed.")
                                        .arg(tunnels.size())
                                        .arg(d->open.size()));
        return ok(reply);
    }
    case 8: {
        const QString form = data.value("cmd").toString();
        // Count defaults to 100 and is clamped at 0. A count of 0 yields an empty reply whose
        // has_more is true whenever candidates exist.
        const qint64 count = std::max<qint64>(0, integerOf(data.value("count"), 100));
        const qint64 from = integerOf(data.value("from"), 0);
        const bool hasBefore = data.contains("before");
        const qint64 before = hasBefore ? integerOf(data.value("before"), 0) : 0;
        QList<const Entry*> chosen;
        bool more = false;
        // No form or "last_count": newest ids first, optionally only those below "before". After
        // the cut they are reversed, so the reply reads oldest to newest.
        if (form.isEmpty() || form == QLatin1String("last_count")) {
            QList<const Entry*> candidates;
            for (const Entry& t : std::as_const(d->history))
                if (!hasBefore || idOf(t) < before)
                    candidates.append(&t);
            std::sort(candidates.begin(), candidates.end(),
                      [](const Entry* a, const Entry* b) { return idOf(*a) > idOf(*b); });
            qint64 used = 0;
            for (const Entry* t : std::as_const(candidates)) {
                if (qint64(chosen.size()) >= count || used + t->size() > m_config.replyBudget)
                    break;
                used += t->size();
                chosen.append(t);
            }
            // True when the count or the byte budget left out older candidates.
            more = chosen.size() < candidates.size();
            std::reverse(chosen.begin(), chosen.end());
        } else if (form == QLatin1String("from_count") || form == QLatin1String("from_to_last") ||
                   form == QLatin1String("from_to")) {
            // "from_count" is always limited by count. The other forms are limited only when a
            // count is given, and only "from_to" has an upper end id.
            const qint64 limit = form == QLatin1String("from_count") || data.contains("count")
                                     ? count : std::numeric_limits<qint64>::max();
            const qint64 to = form == QLatin1String("from_to") ? integerOf(data.value("to"), 0)
                                                               : std::numeric_limits<qint64>::max();
            qint64 used = 0;
            bool older = false;
            for (const Entry& t : std::as_const(d->history)) {
                const qint64 end = endIdOf(t);
                // History is in end-id order, so skipped records at or below "from" mean older
                // records exist. Those excluded by "before" are skipped without counting as older.
                if (end <= from || (hasBefore && idOf(t) >= before)) {
                    older = older || end <= from;
                    continue;
                }
                // End ids rise through the list, so nothing after the first record past "to" can
                // qualify.
                if (end > to)
                    break;
                if (qint64(chosen.size()) >= limit || used + t.size() > m_config.replyBudget) {
                    more = true;
                    break;
                }
                used += t.size();
                chosen.append(&t);
            }
            // has_more is true when the reply was cut or when older records were skipped.
            more = more || older;
        } else {
            return failure(-5, QStringLiteral("Unknown history request"));
        }
        QJsonArray tunnels;
        for (const Entry* t : std::as_const(chosen))
            tunnels.append(t->tunnel);
        return ok(QJsonObject{{"tunnels", tunnels}, {"has_more", more}});
    }
    case 10:
    case 11: {
        bool& state = cmd == 10 ? d->recording : d->mitm;
        // A boolean "switch" sets the state. A missing or non-boolean one toggles it, because the
        // current state's negation is the default.
        state = data.value("switch").toBool(!state);
        return ok(QJsonObject{{"c", state}});
    }
    case 12:
        return ok(g.trafficTotals());
    case 13:
        return ok(d->dns);
    case 14:
    case 15:
    case 22: {
        const bool on = data.value("switch").toBool();
        if (cmd == 14) {
            d->tunnelPush = on;
            // Turning the tunnel push on, even again, sends a full snapshot in chunks of 200 and
            // drops pending changes. Increments then start from that snapshot.
            if (on) {
                outgoing += tunnelChunks(200);
                d->changed.clear();
            }
        } else if (cmd == 15) {
            d->dnsPush = on;
        } else {
            const bool was = d->udpPush;
            d->udpPush = on;
            // The UDP snapshot goes out only on a change from off to on, not when the push is
            // already on.
            if (on && !was)
                outgoing += udpChunks(100);
        }
        return ok();
    }
    case 16: {
        d->dns.insert("record", QJsonArray());
        return ok();
    }
    case 17: {
        const QString domain = data.value("domain").toString();
        QJsonArray kept;
        // Keeps every dynamic record whose domain differs. An empty domain removes the records
        // that have no domain.
        for (const QJsonValue& r : d->dns.value("record").toArray())
            if (r.toObject().value("domain").toString() != domain)
                kept.append(r);
        d->dns.insert("record", kept);
        return ok();
    }
    case 18: {
        const qint64 id = integerOf(data.value("tunnel_id"), -1);
        for (qsizetype i = 0; i < d->open.size(); ++i) {
            if (idOf(d->open[i]) != id)
                continue;
            Entry entry = d->open.takeAt(i);
            d->changed.remove(id);
            // A connection closed on request gets code 1; one closed by tick() gets code 2. Its
            // end time is the wall clock, but never before the uptime.
            g.closeTunnel(entry.tunnel, 1, std::max(g.uptime(), nowSeconds() - g.serviceStartTime()));
            entry.refresh();
            d->history.append(entry);
            return ok(QJsonObject{{"tunnel_id", id}});
        }
        // No open connection has that id, including a missing id, which reads as -1.
        return failure(-10, QString(), QJsonObject{{"tunnel_id", id}});
    }
    case 19: {
        const QString bundle = data.value("bundleId").toString();
        QJsonObject icons;
        // Answers with a single key for the bundle asked for, only when some simulated process has
        // that bundle id. Otherwise the icon object is empty.
        for (const SimProcess& p : g.processes())
            if (!bundle.isEmpty() && p.bundleIdentifier == bundle)
                icons.insert(bundle, QString::fromLatin1(kIconPngBase64));
        return ok(QJsonObject{{"icon", icons}});
    }
    case 20:
    case 21: {
        // 20 asks for the request side and 21 for the response side.
        const qint64 id = integerOf(data.value("tunnel_id"), -1);
        // Refusals are checked in order: unknown id, then body not recorded (both -10), then too
        // large (-9).
        const Entry* entry = findEntry(id);
        if (!entry)
            return failure(-10, QString(), QJsonObject{{"tunnel_id", id}});
        if (d->unrecorded.contains(id))
            return failure(-10, QStringLiteral("not recorded"), QJsonObject{{"tunnel_id", id}});
        if (SimBodies::kindOf(id, m_config.bodyShares) == SimBodyKind::TooLarge)
            return failure(-9, QStringLiteral("too large"), QJsonObject{{"tunnel_id", id}});
        const QByteArray message = messageOf(entry->tunnel, cmd == 20, m_config.bodyShares);
        return ok(QJsonObject{{"tunnel_id", id}, {"data", QString::fromLatin1(message.toBase64())}});
    }
    default:
        // Any other command is left to the rules, whose answer, possibly none, is returned as it
        // is.
        return d->rules.reply(cmd, data);
    }
}

const Entry* LiveEngine::findEntry(qint64 id) const {
    // Open connections are searched before the history. The returned pointer points into a list
    // and is valid only while the lock is held and the lists stay unchanged.
    for (const QList<Entry>* list : {&d->open, &d->history})
        for (const Entry& e : *list)
            if (idOf(e) == id)
                return &e;
    return nullptr;
}

QByteArray LiveEngine::recordedMessage(qint64 tunnelId, bool request) const {
    std::lock_guard guard(m_lock);
    const Entry* entry = findEntry(tunnelId);
    // The same refusals as commands 20 and 21, reported as an empty array instead of an error
    // code.
    if (!entry || d->unrecorded.contains(tunnelId) ||
        SimBodies::kindOf(tunnelId, m_config.bodyShares) == SimBodyKind::TooLarge)
        return QByteArray();
    return messageOf(entry->tunnel, request, m_config.bodyShares);
}

void LiveEngine::reloadProfile() {
    std::lock_guard guard(m_lock);
    d->rules.reloadProfile();
}

QJsonArray LiveEngine::mitmHosts() const {
    std::lock_guard guard(m_lock);
    return d->rules.hosts();
}

QJsonArray LiveEngine::rules(const QString& family) const {
    std::lock_guard guard(m_lock);
    return d->rules.rules(family);
}

int LiveEngine::openCount() const {
    std::lock_guard guard(m_lock);
    return int(d->open.size());
}

int LiveEngine::historyCount() const {
    std::lock_guard guard(m_lock);
    return int(d->history.size());
}

QList<qint64> LiveEngine::openIds() const {
    std::lock_guard guard(m_lock);
    QList<qint64> ids;
    for (const Entry& t : d->open)
        ids.append(idOf(t));
    return ids;
}

qint64 LiveEngine::newestEndId() const {
    std::lock_guard guard(m_lock);
    // The last history record has the highest end id because the history is sorted and closures
    // are appended. -1 means an empty history.
    return d->history.isEmpty() ? -1 : endIdOf(d->history.last());
}

bool LiveEngine::recording() const {
    std::lock_guard guard(m_lock);
    return d->recording;
}

bool LiveEngine::mitm() const {
    std::lock_guard guard(m_lock);
    return d->mitm;
}

bool LiveEngine::dnsPushOn() const {
    std::lock_guard guard(m_lock);
    return d->dnsPush;
}

bool LiveEngine::udpPushOn() const {
    std::lock_guard guard(m_lock);
    return d->udpPush;
}

int LiveEngine::dynamicDnsCount() const {
    std::lock_guard guard(m_lock);
    // Counts the dynamic DNS records, which commands 16 and 17 clear or prune.
    return int(d->dns.value("record").toArray().size());
}

} // namespace zd::enginesim
