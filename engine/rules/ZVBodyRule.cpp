/*
 * Turns the engine's body rewrite records into display columns, and checks a typed rule line
 * before it is sent. columnsOf reads each field of a record, naming the type through typeName and
 * turning non-string values into text through textOf. typedLine only trims and validates the line,
 * because the engine parses the line itself.
 */
#include "engine/rules/ZVBodyRule.h"

#include "engine/util/ZVUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ZVBodyRule {

namespace {

// An undefined value gives an empty string, so a missing or suppressed value shows as a blank
// column.
QString textOf(const QJsonValue& value)
{
    if (value.isUndefined())
        return QString();
    if (value.isString())
        return value.toString();
    // Compact JSON of the one value: 5, 1.5, true, null, {"a":1}.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Wrapping the value in a one-element array lets any value, scalars included, be serialised;
    // dropping the first and last byte removes the brackets, so 1.5 becomes "[1.5]" and then
    // "1.5".
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

} // namespace

QString typeName(const QJsonValue& type)
{
    static const QStringList names{QStringLiteral("Response"), QStringLiteral("Request"),
                                   QStringLiteral("JSONPath-Response"), QStringLiteral("JSONPath-Request")};
    // Anything but a number counts as 0, as a missing type does.
    if (!type.isDouble())
        return names.first();
    const double number = type.toDouble();
    // A number outside 0 to 3, such as 7 or -1, falls through to its JSON text, "7" or "-1"; a
    // fractional number inside the range is truncated by the cast.
    if (number >= 0 && number < double(names.size()))
        return names.at(qsizetype(number));
    return textOf(type);
}

QHash<QString, QString> columnsOf(const QJsonValue& element)
{
    // All four keys start out empty, so every caller finds each column, even for a record that is
    // not an object.
    QHash<QString, QString> columns{{QStringLiteral("type"), QString()},
                                    {QStringLiteral("url"), QString()},
                                    {QStringLiteral("pattern"), QString()},
                                    {QStringLiteral("replacement"), QString()}};
    if (!element.isObject())
        return columns;
    const QJsonObject record = element.toObject();
    columns[QStringLiteral("type")] = typeName(record.value(QLatin1String("type")));
    columns[QStringLiteral("url")] = record.value(QLatin1String("urlRegex")).toString();
    const QString pattern = record.value(QLatin1String("pattern")).toString();
    // An empty pattern falls back to the JSONPath, so text rules and JSONPath rules share one
    // column.
    columns[QStringLiteral("pattern")] = pattern.isEmpty() ? record.value(QLatin1String("jsonPath")).toString() : pattern;
    const QString replacement = record.value(QLatin1String("replacement")).toString();
    QJsonValue value = record.value(QLatin1String("jsonValue"));
    // Text rules come with a null JSON value: no value of theirs. A JSONPath rule may set null.
    if (value.isNull() && !columns.value(QStringLiteral("type")).startsWith(QLatin1String("JSONPath")))
        value = QJsonValue(QJsonValue::Undefined);
    columns[QStringLiteral("replacement")] = replacement.isEmpty() ? textOf(value) : replacement;
    return columns;
}

ZVRuleBuild typedLine(const QString& text)
{
    const QString line = ZVRuleLine::trimmed(text);
    // The line is checked after trimming, so a line of only white space is judged as empty.
    if (const ZVRuleProblem problem = ZVRuleLine::lineProblem(line); problem != ZVRuleProblem::None)
        return ZVRuleBuild::refused(ZVRuleField::line, problem);
    return ZVRuleBuild::built(line);
}

} // namespace ZVBodyRule
