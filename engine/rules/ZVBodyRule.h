#pragma once

#include "engine/rules/ZVRuleLine.h"

#include <QHash>
#include <QJsonValue>
#include <QString>

// Body rewrite rules. The engine parses the typed line itself and reports each rule as a record:
// {"id", "type" (0 response text, 1 request text, 2 response JSONPath, 3 request JSONPath),
// "urlRegex", "pattern", "replacement", "jsonPath", "jsonValue"}. Pure; any thread.
namespace ZVBodyRule {

// "Response", "Request", "JSONPath-Response" or "JSONPath-Request" for types 0 to 3; any other
// number in decimal. A missing type, or one that is not a number, counts as 0.
QString typeName(const QJsonValue& type);

// The columns of a record: "type", "url", "pattern" (the pattern, or the JSONPath when the
// pattern is empty), "replacement" (the replacement, or the JSON value when the replacement is
// empty: a string as itself, anything else as compact JSON; the null of a text rule is no value).
// A record that is not an object shows empty columns.
QHash<QString, QString> columnsOf(const QJsonValue& record);

// A line typed by the user goes as typed, trimmed of the white space the engine trims; an empty
// one, one with a line break or one longer than a field takes is refused (ZVRuleField::line).
ZVRuleBuild typedLine(const QString& text);

} // namespace ZVBodyRule
