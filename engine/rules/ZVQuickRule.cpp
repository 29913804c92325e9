#include "engine/rules/ZVQuickRule.h"

#include "engine/rules/ZVHeaderRule.h"
#include "engine/util/ZVUtils.h"

namespace ZVQuickRule {

QString urlRegexForHost(const QString& host)
{
    static const QString special = QStringLiteral(".^$|?*+()[]{}\\");
    QString regex = QStringLiteral("^https?://");
    for (const QChar c : host) {
        if (special.contains(c))
            regex += u'\\';
        regex += c;
    }
    return regex;
}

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
    const QString url = ZVUtils::trimBlanks(urlText);
    const QString pattern = ZVUtils::trimBlanks(patternText);
    const QString replacement = ZVUtils::trimBlanks(replacementText);
    if (!ZVRuleLine::isOneField(url))
        return ZVRuleBuild::refused(ZVRuleField::url);
    if (!bodyTypes().contains(type))
        return ZVRuleBuild::refused(ZVRuleField::type);
    if (!ZVRuleLine::isOneField(pattern))
        return ZVRuleBuild::refused(ZVRuleField::pattern);
    const bool jsonPath = type.startsWith(QLatin1String("jsonpath-"));
    if ((jsonPath || !replacement.isEmpty()) && !ZVRuleLine::isOneField(replacement))
        return ZVRuleBuild::refused(ZVRuleField::replacement);
    QString line = url + u' ' + type + (jsonPath ? QStringLiteral(" jsonpath ") : QStringLiteral(" regex ")) + pattern;
    if (!replacement.isEmpty())
        line += u' ' + replacement;
    return ZVRuleBuild::built(line);
}

} // namespace ZVQuickRule
