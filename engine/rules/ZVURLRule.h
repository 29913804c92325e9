#pragma once

#include "engine/rules/ZVRuleLine.h"

#include <QHash>
#include <QString>
#include <QStringList>

// URL rewrite rule lines: "url-regex target header|302|307" or "url-regex reject..." (fields
// joined by single blanks), built from the add dialog and read back into three columns.
// Pure; any thread.
namespace ZVURLRule {

// The nine types, in the dialog's order; the first three take a target.
const QStringList& types();
// Whether a type rejects the request (its lower-cased text begins with "reject").
bool isRejection(const QString& type);

// The line for the dialog's fields; URL and target are trimmed of the white space the engine trims.
// Refused, by field: an empty URL regex or one that would not stay one field; a type that is not
// one of types(); for a type that takes a target, an empty target or one that would not stay one
// field. A rejection ignores the target.
ZVRuleBuild build(const QString& url, const QString& type, const QString& target);

// "url", "target" and "type" of a line, fields as written (quotes included).
QHash<QString, QString> columnsOf(const QString& line);

} // namespace ZVURLRule
