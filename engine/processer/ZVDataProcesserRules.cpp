// The five families of interception rules: the commands that list and change them, the replies
// that replace their lists, and the bookkeeping of the rules this board added during this run.

#include "engine/processer/ZVDataProcesser.h"

#include "link/client/ZVComTransport.h"
#include "platform/NotificationCenter.h"

#include <QLoggingCategory>
#include <QVariant>

// The program writes no log of its own: this diagnostic is off unless the category is turned on
// (QT_LOGGING_RULES="zd.engine.rules.warning=true").
Q_LOGGING_CATEGORY(lcZVRules, "zd.engine.rules", QtCriticalMsg)

namespace {

struct FamilyEntry {
    const char* name;
    qint64 list, add, remove, clear;
    const char* key; // the list in a reply's data
    bool strings;    // elements are host strings, not rule dictionaries
    const QString& refreshed;
};

const FamilyEntry& entryOf(int family) {
    static const FamilyEntry entries[] = {
        {"mitm", 70, 71, 72, 73, "hosts", true, kZQMitMHostsRefreshed},
        {"header", 80, 81, 82, 83, "rules", false, kZQHeaderRewriteRefreshed},
        {"body", 90, 91, 92, 93, "rules", false, kZQBodyRewriteRefreshed},
        {"mock", 104, 105, 106, 107, "rules", false, kZQMockRulesRefreshed},
        {"url", 108, 109, 110, 111, "rules", false, kZQURLRewriteRefreshed},
    };
    return entries[family];
}

constexpr int kFamilyCount = 5;

QString nameOf(int family) {
    return QLatin1String(entryOf(family).name);
}

} // namespace

QJsonArray& ZVDataProcesser::ruleList(RuleFamily family) {
    switch (family) {
    case RuleFamily::MitM:
        return m_mitMHosts;
    case RuleFamily::Header:
        return m_headerRewriteRules;
    case RuleFamily::Body:
        return m_bodyRewriteRules;
    case RuleFamily::Mock:
        return m_mockRules;
    case RuleFamily::URL:
        break;
    }
    return m_urlRewriteRules;
}

void ZVDataProcesser::requestRuleList(RuleFamily family) {
    sendListedCommand(family, [family](ZVComTransport& t) {
        switch (family) {
        case RuleFamily::MitM:
            t.requestMitMHosts();
            break;
        case RuleFamily::Header:
            t.requestHeaderRewrites();
            break;
        case RuleFamily::Body:
            t.requestBodyRewrites();
            break;
        case RuleFamily::Mock:
            t.requestMockRules();
            break;
        case RuleFamily::URL:
            t.requestURLRewrites();
            break;
        }
    });
}

// --- Operations -------------------------------------------------------------------------------

// Every command answered with a family's list (every host command, and the list requests of the
// other families) goes out from the main thread, where the bookkeeping counts the answers owed in
// the order the engine will give them, so that a list asked for before an addition does not
// settle it.
void ZVDataProcesser::sendListedCommand(RuleFamily family, const std::function<void(ZVComTransport&)>& send) {
    if (sendIfConnected(send))
        m_runtimeRules.noteListRequested(nameOf(int(family)));
}

void ZVDataProcesser::refreshMitMHosts() {
    requestRuleList(RuleFamily::MitM);
}

// Additions are noted only once they went out: one dropped for want of a connection would
// otherwise be reported lost by the next list. A host is own only once a list shows it.
void ZVDataProcesser::addMitMHost(const QString& host) {
    addMitMHost(host, MitMHostAnswered());
}

// Only an established connection sends; a packet its client drops is never answered, and would
// take the answer of the next addition.
void ZVDataProcesser::addMitMHost(const QString& host, MitMHostAnswered answered) {
    const bool established = connectStatus() == StatusConnected;
    if (!sendIfConnected([&host](ZVComTransport& t) { t.addMitMHost(host); }))
        return;
    m_runtimeRules.expectRule(ZVRuntimeRules::identityOfText(host), QStringLiteral("mitm"));
    m_runtimeRules.noteListRequested(QStringLiteral("mitm"));
    if (established)
        m_mitMAdditions.append({host, std::move(answered)});
}

void ZVDataProcesser::answerMitMAddition(MitMHostAnswer answer, const QJsonArray& hosts) {
    if (m_mitMAdditions.isEmpty())
        return;
    const MitMAddition addition = m_mitMAdditions.takeFirst();
    if (addition.answered)
        addition.answered(answer, hosts);
}

void ZVDataProcesser::loseMitMAdditions() {
    const QList<MitMAddition> lost = std::exchange(m_mitMAdditions, {});
    for (const MitMAddition& addition : lost) {
        if (addition.answered)
            addition.answered(MitMHostAnswer::Lost, QJsonArray());
    }
}

void ZVDataProcesser::expectAnsweredMitMHost(const QJsonArray& hosts) {
    if (!m_mitMAdditions.isEmpty() && hosts.contains(QJsonValue(m_mitMAdditions.first().host)))
        m_runtimeRules.expectRule(ZVRuntimeRules::identityOfText(m_mitMAdditions.first().host), QStringLiteral("mitm"));
}

void ZVDataProcesser::removeMitMHost(const QString& host) {
    m_runtimeRules.disownRule(ZVRuntimeRules::identityOfText(host), QStringLiteral("mitm"));
    sendListedCommand(RuleFamily::MitM, [&host](ZVComTransport& t) { t.removeMitMHost(host); });
}

void ZVDataProcesser::clearMitMHosts() {
    m_runtimeRules.disownAllRulesOfFamily(QStringLiteral("mitm"));
    sendListedCommand(RuleFamily::MitM, [](ZVComTransport& t) { t.clearMitMHosts(); });
}

void ZVDataProcesser::refreshHeaderRewrites() {
    requestRuleList(RuleFamily::Header);
}

void ZVDataProcesser::addHeaderRewriteRule(const QString& rule) {
    if (sendIfConnected([&rule](ZVComTransport& t) { t.addHeaderRewrite(rule); }))
        m_runtimeRules.expectAddition(QStringLiteral("header"));
}

void ZVDataProcesser::removeHeaderRewriteRule(qint64 ruleId) {
    m_runtimeRules.disownRule(ZVRuntimeRules::identityOfId(ruleId), QStringLiteral("header"));
    sendIfConnected([ruleId](ZVComTransport& t) { t.removeHeaderRewriteById(ruleId); });
}

void ZVDataProcesser::clearHeaderRewriteRules() {
    m_runtimeRules.disownAllRulesOfFamily(QStringLiteral("header"));
    sendIfConnected([](ZVComTransport& t) { t.clearHeaderRewrites(); });
}

void ZVDataProcesser::refreshBodyRewrites() {
    requestRuleList(RuleFamily::Body);
}

void ZVDataProcesser::addBodyRewriteRule(const QString& rule) {
    if (sendIfConnected([&rule](ZVComTransport& t) { t.addBodyRewrite(rule); }))
        m_runtimeRules.expectAddition(QStringLiteral("body"));
}

void ZVDataProcesser::removeBodyRewriteRule(qint64 ruleId) {
    m_runtimeRules.disownRule(ZVRuntimeRules::identityOfId(ruleId), QStringLiteral("body"));
    sendIfConnected([ruleId](ZVComTransport& t) { t.removeBodyRewriteById(ruleId); });
}

void ZVDataProcesser::clearBodyRewriteRules() {
    m_runtimeRules.disownAllRulesOfFamily(QStringLiteral("body"));
    sendIfConnected([](ZVComTransport& t) { t.clearBodyRewrites(); });
}

void ZVDataProcesser::refreshMockRules() {
    requestRuleList(RuleFamily::Mock);
}

void ZVDataProcesser::addMockRule(const QString& rule) {
    if (sendIfConnected([&rule](ZVComTransport& t) { t.addMockRule(rule); }))
        m_runtimeRules.expectAddition(QStringLiteral("mock"));
}

void ZVDataProcesser::removeMockRule(qint64 ruleId) {
    m_runtimeRules.disownRule(ZVRuntimeRules::identityOfId(ruleId), QStringLiteral("mock"));
    sendIfConnected([ruleId](ZVComTransport& t) { t.removeMockRuleById(ruleId); });
}

void ZVDataProcesser::clearMockRules() {
    m_runtimeRules.disownAllRulesOfFamily(QStringLiteral("mock"));
    sendIfConnected([](ZVComTransport& t) { t.clearMockRules(); });
}

void ZVDataProcesser::refreshURLRewrites() {
    requestRuleList(RuleFamily::URL);
}

void ZVDataProcesser::addURLRewriteRule(const QString& rule) {
    if (sendIfConnected([&rule](ZVComTransport& t) { t.addURLRewrite(rule); }))
        m_runtimeRules.expectAddition(QStringLiteral("url"));
}

void ZVDataProcesser::removeURLRewriteRule(qint64 ruleId) {
    m_runtimeRules.disownRule(ZVRuntimeRules::identityOfId(ruleId), QStringLiteral("url"));
    sendIfConnected([ruleId](ZVComTransport& t) { t.removeURLRewriteById(ruleId); });
}

void ZVDataProcesser::clearURLRewriteRules() {
    m_runtimeRules.disownAllRulesOfFamily(QStringLiteral("url"));
    sendIfConnected([](ZVComTransport& t) { t.clearURLRewrites(); });
}

// --- Replies ----------------------------------------------------------------------------------

bool ZVDataProcesser::processRuleReply(qint64 cmd, const QJsonObject& data) {
    // Every answer about the decrypted hosts carries the whole host list.
    if (const int listed = familyListedBy(cmd); listed >= 0) {
        processRuleList(RuleFamily(listed), data, entryOf(listed).strings && cmd == entryOf(listed).add);
        return true;
    }
    for (int index = 0; index < kFamilyCount; ++index) {
        const FamilyEntry& entry = entryOf(index);
        const auto family = RuleFamily(index);
        // Asked from the main thread, behind the steps of the replies before it: sent from here,
        // it could pass an addition the main thread is sending and be counted in the wrong place.
        if (cmd >= entry.add && cmd <= entry.clear) {
            onMain([family](ZVDataProcesser& p) { p.requestRuleList(family); });
            return true;
        }
    }
    return false;
}

// A command answered with a list refused, or taken without the list in its answer: the answer
// owed has come.
void ZVDataProcesser::noteRefusedRuleCommand(qint64 cmd) {
    if (const int family = familyListedBy(cmd); family >= 0)
        m_runtimeRules.noteAnswerWithoutList(nameOf(family));
}

int ZVDataProcesser::familyListedBy(qint64 cmd) {
    for (int index = 0; index < kFamilyCount; ++index) {
        const FamilyEntry& entry = entryOf(index);
        if (cmd == entry.list || (entry.strings && cmd >= entry.add && cmd <= entry.clear))
            return index;
    }
    return -1;
}

void ZVDataProcesser::processRuleList(RuleFamily family, const QJsonObject& data, bool answersAddition) {
    const FamilyEntry& entry = entryOf(int(family));
    QJsonValue value = data.value(QLatin1String(entry.key));
    // No list is an empty list; a null is the engine's way of saying the same.
    if (value.isUndefined() || value.isNull())
        value = QJsonArray();
    if (!value.isArray()) {
        // A list that cannot be read replaces nothing: the panel keeps what it shows, and the
        // bookkeeping is not misled into reporting rules as lost. Only the shape is told, never
        // the engine's data.
        qCWarning(lcZVRules, "Ignored a \"%s\" rule list from the engine: \"%s\" is not an array",
                  entry.name, entry.key);
        // The answer owed has come all the same, and an addition is answered with the list as it
        // stands.
        onMain([family, answersAddition](ZVDataProcesser& p) {
            p.m_runtimeRules.noteAnswerWithoutList(nameOf(int(family)));
            if (answersAddition)
                p.answerMitMAddition(MitMHostAnswer::Listed, p.m_mitMHosts);
        });
        return;
    }
    // The list is kept as the engine sent it, odd elements and all: the panels show what they can
    // read of each, and the bookkeeping skips elements without an identity.
    const QJsonArray list = value.toArray();
    onMain([family, list, answersAddition](ZVDataProcesser& p) {
        const QString name = nameOf(int(family));
        p.ruleList(family) = list;
        if (answersAddition)
            p.expectAnsweredMitMHost(list);
        const quint64 vanished = p.m_runtimeRules.noteRules(list, name);
        if (answersAddition)
            p.answerMitMAddition(MitMHostAnswer::Listed, list);
        if (vanished > 0) {
            QVariantMap info;
            info.insert(QStringLiteral("family"), name);
            info.insert(QStringLiteral("count"), vanished);
            zd::NotificationCenter::defaultCenter().post(kZVRuntimeRulesCleared, &p, info);
        }
        p.postNotification(entryOf(int(family)).refreshed);
    });
}
