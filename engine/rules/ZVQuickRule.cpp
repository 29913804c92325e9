/*
 * Builds quick rules for one connection's host: a URL regex that matches the host, a header
 * replacement rule handed to the header panel's builder, and a body rewrite line with its own
 * checks. bodyLine trims each field and checks the URL, type, pattern and replacement in that
 * order, refusing at the first problem.
 */
#include "engine/rules/ZVQuickRule.h"

#include "engine/rules/ZVHeaderRule.h"
#include "engine/util/ZVUtils.h"

namespace ZVQuickRule {

QString urlRegexForHost(const QString& host)
{
    // Every character the regex engine treats specially gets a backslash, not only the dots.
    static const QString special = QStringLiteral(".^$|?*+()[]{}\\");
    // A URL writes an IPv6 literal in brackets, in its canonical lower-case text.
    QString bare = host;
    // "[::1]" is stripped to "::1" before the IPv6 test; a lone "[]" is too short and is left as
    // it is.
    if (bare.size() > 2 && bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    // Only an IPv6 literal is rewritten. Any other host, including one in brackets that is not
    // IPv6, is escaped exactly as given.
    const QString name = ZVUtils::isIPv6(bare) ? u'[' + ZVUtils::canonicalHost(bare) + u']' : host;
    QString regex = QStringLiteral("^https?://");
    for (const QChar c : name) {
        if (special.contains(c))
            regex += u'\\';
        regex += c;
    }
    return regex;
}

// No trimming or checking happens here; ZVHeaderRule::build does both.
ZVRuleBuild headerLine(const QString& url, const QString& name, const QString& value)
{
    ZVHeaderRule::Input input;
    input.url = url;
    input.action = ZVHeaderRule::Replace;
    input.name = name;
    input.value = value;
    return ZVHeaderRule::build(input);
}

const QStringList& bodyTypes()
{
    static const QStringList types{QStringLiteral("response"), QStringLiteral("request"),
                                   QStringLiteral("jsonpath-response"), QStringLiteral("jsonpath-request")};
    return types;
}

ZVRuleBuild bodyLine(const QString& urlText, const QString& type, const QString& patternText,
                     const QString& replacementText)
{
    const QString url = ZVRuleLine::trimmed(urlText);
    const QString pattern = ZVRuleLine::trimmed(patternText);
    const QString replacement = ZVRuleLine::trimmed(replacementText);
    if (const ZVRuleProblem problem = ZVRuleLine::fieldProblem(url); problem != ZVRuleProblem::None)
        return ZVRuleBuild::refused(ZVRuleField::url, problem);
    // A first field "http-response" or "http-request" is the engine's other form of body rule.
    if (ZVRuleLine::isDirectionWord(url))
        return ZVRuleBuild::refused(ZVRuleField::url, ZVRuleProblem::DirectionWord);
    // An exact, case-sensitive match against the four offered types.
    if (!bodyTypes().contains(type))
        return ZVRuleBuild::refused(ZVRuleField::type, ZVRuleProblem::Choice);
    if (const ZVRuleProblem problem = ZVRuleLine::fieldProblem(pattern); problem != ZVRuleProblem::None)
        return ZVRuleBuild::refused(ZVRuleField::pattern, problem);
    // A JSONPath rule needs a value, so its replacement is checked even when empty; a text
    // replacement is checked only when it is given.
    const bool jsonPath = type.startsWith(QLatin1String("jsonpath-"));
    if (jsonPath || !replacement.isEmpty()) {
        if (const ZVRuleProblem problem = ZVRuleLine::fieldProblem(replacement); problem != ZVRuleProblem::None)
            return ZVRuleBuild::refused(ZVRuleField::replacement, problem);
    }
    // For example, "^https?://a\.b response regex foo bar", or "... jsonpath-request jsonpath $.x
    // 1".
    QString line = url + u' ' + type + (jsonPath ? QStringLiteral(" jsonpath ") : QStringLiteral(" regex ")) + pattern;
    if (!replacement.isEmpty())
        line += u' ' + replacement;
    return ZVRuleBuild::built(line);
}

} // namespace ZVQuickRule
