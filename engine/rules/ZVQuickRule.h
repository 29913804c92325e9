#pragma once

#include "engine/rules/ZVRuleLine.h"

#include <QString>
#include <QStringList>

// The quick rules of the connection list: a header or body rewrite for a connection's host, built
// so that the engine reads it as the rule panels write it and the rule shows in its panel.
// Pure; any thread.
namespace ZVQuickRule {

// "^https?://" and the host, its regex metacharacters (the dots) escaped with one backslash:
// "a.b.c" → "^https?://a\.b\.c". An IPv6 literal is written as a URL writes it, canonical and in
// brackets (escaped): "2001:DB8::A" → "^https?://\[2001:db8::a\]".
QString urlRegexForHost(const QString& host);

// "url header-replace name value": the connection's header `name` gets `value` (the header
// panel's "Replace" rule on request headers). Fields are trimmed and refused as the header panel
// trims and refuses them (ZVRuleField::url, name or value).
ZVRuleBuild headerLine(const QString& url, const QString& name, const QString& value);

// The body rewrite types of the quick dialog, in its order: "response", "request",
// "jsonpath-response", "jsonpath-request".
const QStringList& bodyTypes();

// "url TYPE regex pattern [replacement]" for the text types, "url TYPE jsonpath $.path value" for
// the JSONPath ones. Fields are trimmed of the white space the engine trims. Refused, by field: a
// URL regex or pattern that is empty or would not stay one field, or a URL regex the engine would
// take for a direction word; a type not in bodyTypes(); a replacement that would not stay one
// field, or an empty one for a JSONPath type (a text replacement may be empty: the pattern is
// removed).
ZVRuleBuild bodyLine(const QString& url, const QString& type, const QString& pattern, const QString& replacement);

} // namespace ZVQuickRule
