#pragma once

#include "tools/enginesim/server/EngineSimServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd::enginesim {

// A success reply carrying `data`.
inline EngineSimReply ok(const QJsonObject& data = {}) {
    EngineSimReply r;
    r.data = data;
    return r;
}

// The simulated engine's interception rules: the decrypted hosts and the header rewrite, body
// rewrite, mock response and URL rewrite rules, as its profile sets them and as clients change
// them at run time (commands 70 to 73, 80 to 83, 90 to 93, 104 to 111).
//
// Replies: every host command answers with the whole list under "hosts"; the rule lists come
// under "rules" as {"id", "rule"} records, except body rewrites, which the engine parses into
// {"id", "type", "urlRegex", "pattern", "replacement", "jsonPath", "jsonValue"}. An addition
// answers {"id"} of the new rule, a removal {"id"}, a clear {"count"}; a rule the engine cannot
// read, or an unknown id, is refused with -5. Ids are never reused, not even across reloads.
//
// Not thread-safe: the live engine calls it under its own lock.
class SimRules {
public:
    SimRules();

    std::optional<EngineSimReply> reply(quint64 cmd, const QJsonObject& data);
    // The engine reads its profile again: every list goes back to the profile's rules, and the
    // rules added at run time are gone.
    void reloadProfile();

    QJsonArray hosts() const;
    // Whether the MitM patterns cover an HTTPS connection: a pattern is a host, "*" standing for
    // any run of characters, optionally with ":" and a port (without one it covers port 443); a
    // pattern with a leading "-" excludes what it matches and wins over the others. Letter case
    // does not count.
    bool decrypts(const QString& host, qint64 port) const;
    // "header", "body", "mock" or "url".
    QJsonArray rules(const QString& family) const;

    // The engine's reading of a body rewrite line; nothing when it cannot read it. Forms:
    // "http-response|http-request url pattern [replacement]",
    // "url response|request [regex] pattern [replacement]",
    // "url jsonpath-response|jsonpath-request [jsonpath] $.path value" (the value as JSON when it
    // is JSON).
    static std::optional<QJsonObject> parseBodyRule(const QString& line);

private:
    struct Family {
        QList<QJsonObject> rules;
    };
    Family* familyOf(quint64 cmd, quint64* first);
    EngineSimReply add(Family& family, bool body, const QJsonObject& data);
    EngineSimReply remove(Family& family, const QJsonObject& data);

    QStringList m_hosts;
    Family m_header, m_body, m_mock, m_url;
    qint64 m_nextId = 100;
};

} // namespace zd::enginesim
