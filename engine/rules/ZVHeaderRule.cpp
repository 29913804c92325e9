/*
 * Builds header rewrite lines from the add dialog's fields, and splits stored lines back into
 * display columns. build trims and validates the fields in order, the URL first, then the name,
 * then whatever the chosen action needs, and stops at the first problem. actionWord supplies the
 * word that follows the header- prefix. columnsOf tokenizes a line, steps past an optional leading
 * direction word, and reads the fields by their position after it.
 */
#include "engine/rules/ZVHeaderRule.h"

#include "engine/util/ZVUtils.h"

#include <QRegularExpression>

#include <algorithm>

namespace ZVHeaderRule {

QString actionWord(int action)
{
    static const QStringList words{QStringLiteral("add"), QStringLiteral("replace"), QStringLiteral("del"),
                                   QStringLiteral("replace-regex")};
    // The index is clamped, so -1 gives "add" and 9 gives "replace-regex" instead of reading
    // outside the list.
    return words.at(std::clamp(action, 0, int(words.size()) - 1));
}

ZVRuleBuild build(const Input& input)
{
    const QString url = ZVRuleLine::trimmed(input.url);
    const QString name = ZVRuleLine::trimmed(input.name);
    const QString value = ZVRuleLine::trimmed(input.value);
    if (const ZVRuleProblem problem = ZVRuleLine::fieldProblem(url); problem != ZVRuleProblem::None)
        return ZVRuleBuild::refused(ZVRuleField::url, problem);
    // The engine takes such a first field for the direction and the next one for the URL.
    if (ZVRuleLine::isDirectionWord(url))
        return ZVRuleBuild::refused(ZVRuleField::url, ZVRuleProblem::DirectionWord);
    if (const ZVRuleProblem problem = ZVRuleLine::fieldProblem(name); problem != ZVRuleProblem::None)
        return ZVRuleBuild::refused(ZVRuleField::name, problem);
    // Clamping keeps the switch below to the four known actions; Add and Replace both reach the
    // default branch.
    const int action = std::clamp(input.action, int(Add), int(ReplaceRegex));
    const QString head = url + u' ' + (input.response ? QStringLiteral("header-response-") : QStringLiteral("header-"))
        + actionWord(action) + u' ' + name;
    switch (action) {
    // A delete carries no value, so the value field is neither checked nor sent.
    case Delete:
        return ZVRuleBuild::built(head);
    case ReplaceRegex:
        // The regex is checked untrimmed and goes out exactly as typed, wrapped in double quotes
        // next to the quoted replacement value.
        if (input.regex.isEmpty())
            return ZVRuleBuild::refused(ZVRuleField::regex, ZVRuleProblem::Empty);
        if (const ZVRuleProblem problem = ZVRuleLine::quotedProblem(input.regex); problem != ZVRuleProblem::None)
            return ZVRuleBuild::refused(ZVRuleField::regex, problem);
        if (!QRegularExpression(input.regex).isValid())
            return ZVRuleBuild::refused(ZVRuleField::regex, ZVRuleProblem::InvalidRegex);
        if (const ZVRuleProblem problem = ZVRuleLine::quotedProblem(value); problem != ZVRuleProblem::None)
            return ZVRuleBuild::refused(ZVRuleField::value, problem);
        return ZVRuleBuild::built(head + QStringLiteral(" \"") + input.regex + QStringLiteral("\" \"") + value
                                  + u'"');
    default:
        if (const ZVRuleProblem problem = ZVRuleLine::restProblem(value); problem != ZVRuleProblem::None)
            return ZVRuleBuild::refused(ZVRuleField::value, problem);
        return ZVRuleBuild::built(head + u' ' + value);
    }
}

QHash<QString, QString> columnsOf(const QString& line)
{
    const QStringList fields = ZVUtils::tokenizeRuleLine(line);
    QString direction = QStringLiteral("request");
    qsizetype skip = 0;
    if (!fields.isEmpty()) {
        // The word is lowered only for this comparison; the prefix tests on the action field below
        // match case exactly.
        const QString first = fields.first().toLower();
        if (first == QLatin1String("http-request") || first == QLatin1String("http-response")) {
            // mid(5) drops "http-", which leaves "request" or "response", and skip moves every
            // later field along by one.
            direction = first.mid(5);
            skip = 1;
        }
    }
    QString action = fields.value(skip + 1);
    static const QString responsePrefix = QStringLiteral("header-response-");
    static const QString requestPrefix = QStringLiteral("header-");
    // The longer prefix is tried first, because "header-" would also match "header-response-del"
    // and leave "response-del" as the action.
    if (action.startsWith(responsePrefix)) {
        action = action.mid(responsePrefix.size());
        direction = QStringLiteral("response");
    } else if (action.startsWith(requestPrefix)) {
        action = action.mid(requestPrefix.size());
    }
    // The value is everything after the name, joined again with single spaces, so runs of blanks
    // in the stored line are not kept.
    QString value = fields.mid(skip + 3).join(u' ');
    // When a regex field is present, the regex and the rest of the line are each passed through
    // ZVRuleLine::unquote and joined by an arrow instead.
    if (action == QLatin1String("replace-regex") && fields.size() > skip + 3) {
        value = ZVRuleLine::unquote(fields.at(skip + 3)) + QStringLiteral(" \u2192 ")
            + ZVRuleLine::unquote(fields.mid(skip + 4).join(u' '));
    }
    // A missing field gives an empty string through value(); the action column stays empty rather
    // than showing a bare direction.
    return {{QStringLiteral("url"), fields.value(skip)},
            {QStringLiteral("action"), action.isEmpty() ? QString() : direction + u' ' + action},
            {QStringLiteral("name"), fields.value(skip + 2)},
            {QStringLiteral("value"), value}};
}

} // namespace ZVHeaderRule
