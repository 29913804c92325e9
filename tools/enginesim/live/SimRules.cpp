/*
 * Holds the simulated engine's interception state and answers the client commands that read and
 * change it. reply() sends host commands 70 to 73 to the host list. Every other command goes
 * through familyOf() to one of four rule lists, where the offset from the range start picks list,
 * add, remove or clear. Body rules are split with fieldsOf() and parsed by parseBodyRule() into
 * records; the other families keep the trimmed line as text. reloadProfile() puts back the fixed
 * profile lists, and decrypts() matches a host and port against the host patterns.
 */
#include "tools/enginesim/live/SimRules.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace zd::enginesim {

namespace {

// Builds a refusal with code -5 and the given message; every failure in this file goes through it.
EngineSimReply refused(const QString& message) {
    EngineSimReply r;
    r.code = -5;
    r.message = message;
    return r;
}

// A profile rule in the {"id", "rule"} shape that run-time additions of non-body rules also take.
QJsonObject lineRule(qint64 id, const QString& line) {
    return QJsonObject{{"id", id}, {"rule", line}};
}

// Blank-separated fields; double quotes group, and a pair around a whole field is dropped.
QStringList fieldsOf(const QString& line) {
    QStringList fields;
    QString current;
    bool quoted = false;
    // Closes the field being built. A field "a b" in quotes comes out as a b, data="{}" keeps its
    // quotes because they do not wrap the whole field, and "" becomes an empty field.
    const auto finish = [&] {
        if (current.size() >= 2 && current.front() == QLatin1Char('"') && current.back() == QLatin1Char('"'))
            current = current.mid(1, current.size() - 2);
        fields.append(current);
        current.clear();
    };
    // Blanks inside quotes stay in the field, so an unbalanced quote makes the rest of the line
    // one field; runs of blanks produce no empty fields.
    for (const QChar c : line) {
        if (c.isSpace() && !quoted) {
            if (!current.isEmpty())
                finish();
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        current.append(c);
    }
    if (!current.isEmpty())
        finish();
    return fields;
}

// The stored shape of a parsed body rule; keys a form does not use hold empty strings or a null
// value, so every record has all six.
QJsonObject bodyRecord(int type, const QString& url, const QString& pattern, const QString& replacement,
                       const QString& jsonPath, const QJsonValue& jsonValue) {
    return QJsonObject{{"type", type},          {"urlRegex", url},      {"pattern", pattern},
                       {"replacement", replacement}, {"jsonPath", jsonPath}, {"jsonValue", jsonValue}};
}

// Accepts only a JSON number with a whole value in range: 12 gives 12, while 12.5, "12" or true
// are refused and leave *out untouched.
bool exactInteger(const QJsonValue& value, qint64* out) {
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The range test also refuses NaN, since every comparison with it is false, and keeps the cast
    // to qint64 defined; the round trip through the cast then refuses fractions.
    if (!(number > -9.2e18 && number < 9.2e18) || qint64(number) != number)
        return false;
    *out = value.toInteger(qint64(number));
    return true;
}

} // namespace

SimRules::SimRules() {
    reloadProfile();
}

void SimRules::reloadProfile() {
    // Both patterns lack a port, so each covers port 443 only.
    m_hosts = {QStringLiteral("*.example.com"), QStringLiteral("api.example.net")};
    m_header.rules = {
        lineRule(1, QStringLiteral("^https?://api\\.example\\.net/ header-add X-Debug 1")),
        lineRule(2, QStringLiteral("^https?://.*\\.example\\.com/ header-del Cookie")),
    };
    // Body rules are written as lines and run through the same parser clients use, then numbered 1
    // and 2 in order.
    m_body.rules.clear();
    for (const QString& line : {QStringLiteral("http-response ^https?://api\\.example\\.net/v1/ ads=true ads=false"),
                                QStringLiteral("^https?://api\\.example\\.net/v2/ jsonpath-response $.limit 50")}) {
        QJsonObject rule = parseBodyRule(line).value_or(QJsonObject());
        // Profile ids count from 1 within each family, while run-time ids come from m_nextId,
        // which starts at 100 and is not reset here.
        rule.insert("id", qint64(m_body.rules.size() + 1));
        m_body.rules.append(rule);
    }
    m_mock.rules = {lineRule(1, QStringLiteral("^https?://api\\.example\\.net/mock data=\"{}\" status-code=200"))};
    m_url.rules = {lineRule(1, QStringLiteral("^http://old\\.example\\.com/(.*) http://new.example.com/$1 302"))};
}

QJsonArray SimRules::hosts() const {
    return QJsonArray::fromStringList(m_hosts);
}

bool SimRules::decrypts(const QString& host, qint64 port) const {
    bool covered = false;
    // Patterns are tried in order, and a matching exclusion returns at once, so it wins over
    // inclusions before or after it.
    for (QString pattern : m_hosts) {
        const bool exclude = pattern.startsWith(QLatin1Char('-'));
        if (exclude)
            pattern.remove(0, 1);
        // Example: "api.example.net:8443" covers api.example.net on port 8443 only; a port part
        // that is not a number drops the pattern from the check.
        qint64 patternPort = 443;
        // One colon parts host and port; an IPv6 address has more.
        if (pattern.count(QLatin1Char(':')) == 1) {
            bool ok = false;
            patternPort = pattern.section(QLatin1Char(':'), 1).toLongLong(&ok);
            if (!ok)
                continue;
            pattern = pattern.section(QLatin1Char(':'), 0, 0);
        }
        // The converted wildcard is anchored, so "*.example.com" matches a.example.com but neither
        // example.com itself nor a longer host that merely contains it.
        const QRegularExpression glob(QRegularExpression::wildcardToRegularExpression(pattern),
                                      QRegularExpression::CaseInsensitiveOption);
        if (patternPort != port || !glob.match(host).hasMatch())
            continue;
        if (exclude)
            return false;
        covered = true;
    }
    return covered;
}

// An unknown family name gives an empty array, not an error.
QJsonArray SimRules::rules(const QString& family) const {
    const Family* f = family == QLatin1String("header") ? &m_header
                    : family == QLatin1String("body")   ? &m_body
                    : family == QLatin1String("mock")   ? &m_mock
                    : family == QLatin1String("url")    ? &m_url
                                                        : nullptr;
    QJsonArray list;
    if (f) {
        for (const QJsonObject& rule : f->rules)
            list.append(rule);
    }
    return list;
}

std::optional<QJsonObject> SimRules::parseBodyRule(const QString& line) {
    const QStringList f = fieldsOf(line);
    if (f.size() < 3)
        return std::nullopt;
    // The first form is recognised by its first field, the other two by the second field.
    const QString first = f[0].toLower(), second = f[1].toLower();
    // Type 0 for http-response, 1 for http-request; a missing replacement is stored as an empty
    // string. Example: "http-response U ads=true ads=false" gives urlRegex U, pattern ads=true,
    // replacement ads=false.
    if (first == QLatin1String("http-response") || first == QLatin1String("http-request"))
        return bodyRecord(first == QLatin1String("http-response") ? 0 : 1, f[1], f[2], f.value(3),
                          QString(), QJsonValue());
    if (second == QLatin1String("response") || second == QLatin1String("request")) {
        // An optional "regex" word shifts the pattern one field right: "U response regex P R" and
        // "U response P R" give the same record, while "U response regex" alone has no pattern and
        // is refused.
        const int at = f[2].toLower() == QLatin1String("regex") ? 3 : 2;
        if (f.size() <= at)
            return std::nullopt;
        return bodyRecord(second == QLatin1String("response") ? 0 : 1, f[0], f[at], f.value(at + 1),
                          QString(), QJsonValue());
    }
    // Types 2 and 3. The path must start with "$", and both a path and a value must follow.
    if (second == QLatin1String("jsonpath-response") || second == QLatin1String("jsonpath-request")) {
        const int at = f[2].toLower() == QLatin1String("jsonpath") ? 3 : 2;
        if (f.size() < at + 2 || !f[at].startsWith(QLatin1Char('$')))
            return std::nullopt;
        // The value as JSON when it reads as JSON (5, true, "x", {...}), else as text.
        QJsonValue value = f[at + 1];
        // Wrapping in brackets lets bare scalars parse: 50 gives the number 50 and true a boolean.
        // Text such as abc stays a string, and so does 1,2, which would yield two elements.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + f[at + 1].toUtf8() + "]");
        if (wrapped.isArray() && wrapped.array().size() == 1)
            value = wrapped.array().first();
        return bodyRecord(second == QLatin1String("jsonpath-response") ? 2 : 3, f[0], QString(),
                          QString(), f[at], value);
    }
    return std::nullopt;
}

// Each family owns four consecutive commands from its first one, and *first receives that start.
// Example: 106 lies in 104 to 107, so *first is 104 and offset 2 removes from the mock list.
// Commands outside every range give null and leave *first unchanged.
SimRules::Family* SimRules::familyOf(quint64 cmd, quint64* first) {
    struct Range {
        quint64 first;
        Family* family;
    };
    const Range ranges[] = {{80, &m_header}, {90, &m_body}, {104, &m_mock}, {108, &m_url}};
    for (const Range& r : ranges) {
        if (cmd >= r.first && cmd <= r.first + 3) {
            *first = r.first;
            return r.family;
        }
    }
    return nullptr;
}

// Body rules are stored parsed, the other families as the trimmed line; a blank or non-string
// "rule" is refused before any id is taken.
EngineSimReply SimRules::add(Family& family, bool body, const QJsonObject& data) {
    const QJsonValue line = data.value("rule");
    if (!line.isString() || line.toString().trimmed().isEmpty())
        return refused(QStringLiteral("Parameter error"));
    QJsonObject rule;
    if (body) {
        const auto parsed = parseBodyRule(line.toString());
        if (!parsed)
            return refused(QStringLiteral("Invalid body rewrite rule"));
        rule = *parsed;
    } else {
        rule.insert("rule", line.toString().trimmed());
    }
    // One counter serves all four families, and a refused rule takes no id.
    const qint64 id = m_nextId++;
    rule.insert("id", id);
    family.rules.append(rule);
    return ok(QJsonObject{{"id", id}});
}

EngineSimReply SimRules::remove(Family& family, const QJsonObject& data) {
    qint64 id = 0;
    // Only an exact integer id is accepted, so 101.5 or "101" gets a parameter error instead of
    // matching a rule.
    if (!exactInteger(data.value("id"), &id))
        return refused(QStringLiteral("Parameter error"));
    for (qsizetype i = 0; i < family.rules.size(); ++i) {
        // Removes the first rule whose id matches and stops there.
        if (family.rules[i].value("id").toInteger() == id) {
            family.rules.removeAt(i);
            return ok(QJsonObject{{"id", id}});
        }
    }
    return refused(QStringLiteral("Rule not found"));
}

// Answers a command that touches these rules; gives nothing when the command belongs to none of
// the ranges.
std::optional<EngineSimReply> SimRules::reply(quint64 cmd, const QJsonObject& data) {
    // 70 only lists, 71 adds the trimmed host, 72 removes every copy and 73 clears. Each answers
    // with the list after the change.
    if (cmd >= 70 && cmd <= 73) {
        const QString host = data.value("host").toString().trimmed();
        if ((cmd == 71 || cmd == 72) && host.isEmpty())
            return refused(QStringLiteral("Parameter error"));
        // Adding a host already listed falls through the chain with no change and still succeeds.
        if (cmd == 71 && !m_hosts.contains(host))
            m_hosts.append(host);
        else if (cmd == 72)
            m_hosts.removeAll(host);
        else if (cmd == 73)
            m_hosts.clear();
        return ok(QJsonObject{{"hosts", hosts()}});
    }
    quint64 first = 0;
    Family* family = familyOf(cmd, &first);
    if (!family)
        return std::nullopt;
    // Offset 0 lists, 1 adds, 2 removes and 3 clears; familyOf() only matches offsets 0 to 3, so
    // default is the clear.
    switch (cmd - first) {
    case 0: {
        QJsonArray list;
        for (const QJsonObject& rule : std::as_const(family->rules))
            list.append(rule);
        return ok(QJsonObject{{"rules", list}});
    }
    case 1:
        return add(*family, family == &m_body, data);
    case 2:
        return remove(*family, data);
    default: {
        // Taken before the clear, so it reports how many rules were dropped.
        const qint64 count = family->rules.size();
        family->rules.clear();
        return ok(QJsonObject{{"count", count}});
    }
    }
}

} // namespace zd::enginesim
