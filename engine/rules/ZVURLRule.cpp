/*
 * Builds URL rewrite lines from the dialog and reads a line back into three named columns. build
 * checks the URL, then the type. A rejection is written without a target; any other type needs a
 * checked target.
 */
#include "engine/rules/ZVURLRule.h"

#include "engine/util/ZVUtils.h"

namespace ZVURLRule {

const QStringList& types()
{
    static const QStringList list{QStringLiteral("header"),       QStringLiteral("302"),
                                  QStringLiteral("307"),          QStringLiteral("reject"),
                                  QStringLiteral("reject-200"),   QStringLiteral("reject-img"),
                                  QStringLiteral("reject-dict"),  QStringLiteral("reject-array"),
                                  QStringLiteral("reject-tinygif")};
    return list;
}

bool isRejection(const QString& type)
{
    // Case-insensitive, so "Reject-200" read from a hand-written line still counts as a rejection.
    return type.toLower().startsWith(QLatin1String("reject"));
}

ZVRuleBuild build(const QString& urlText, const QString& type, const QString& targetText)
{
    const QString url = ZVRuleLine::trimmed(urlText);
    if (const ZVRuleProblem problem = ZVRuleLine::fieldProblem(url); problem != ZVRuleProblem::None)
        return ZVRuleBuild::refused(ZVRuleField::url, problem);
    // An exact match, so the dialog must pass a type spelled as in types().
    if (!types().contains(type))
        return ZVRuleBuild::refused(ZVRuleField::type, ZVRuleProblem::Choice);
    if (isRejection(type))
        return ZVRuleBuild::built(url + u' ' + type);
    const QString target = ZVRuleLine::trimmed(targetText);
    if (const ZVRuleProblem problem = ZVRuleLine::fieldProblem(target); problem != ZVRuleProblem::None)
        return ZVRuleBuild::refused(ZVRuleField::target, problem);
    return ZVRuleBuild::built(url + u' ' + target + u' ' + type);
}

QHash<QString, QString> columnsOf(const QString& line)
{
    const QStringList tokens = ZVUtils::tokenizeRuleLine(line);
    QHash<QString, QString> columns{{QStringLiteral("url"), tokens.value(0)},
                                    {QStringLiteral("target"), QString()},
                                    {QStringLiteral("type"), QString()}};
    // With two fields, the second is either a rejection type or a target with no type. For
    // example, "ad\.com reject" fills the type column.
    if (tokens.size() == 2) {
        columns[isRejection(tokens.at(1)) ? QStringLiteral("type") : QStringLiteral("target")] = tokens.at(1);
    } else if (tokens.size() >= 3) {
        columns[QStringLiteral("target")] = tokens.at(1);
        columns[QStringLiteral("type")] = tokens.at(2);
    }
    return columns;
}

} // namespace ZVURLRule
