#pragma once

#include "engine/rules/ZVRuleLine.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Header rewrite rule lines: the line the add dialog builds and the four columns a line shows.
//
// Line: [http-request|http-response] url-regex header-[response-]ACTION name [value...], where
// ACTION is add, replace, del or replace-regex; "header-response-" (or the leading
// "http-response") acts on response headers. A value is the rest of the line; replace-regex
// takes a quoted regex and a quoted replacement. Pure; any thread.
namespace ZVHeaderRule {

enum Action { Add = 0, Replace = 1, Delete = 2, ReplaceRegex = 3 };

struct Input {
    QString url;
    bool response = false;
    int action = Add; // held to Add..ReplaceRegex
    QString name;
    QString value;    // the new value, or the replacement of replace-regex
    QString regex;    // replace-regex only; taken as typed
};

// "add", "replace", "del" or "replace-regex"; an index outside 0..3 is held to the nearest end.
QString actionWord(int action);

// The line for the dialog's fields. URL, name and value are trimmed of the white space the engine
// trims. Refused, by field and problem: an empty URL regex, one that would not stay one field, or
// one the engine would take for a direction word; an empty name or one that would not stay one
// field; for add and replace a value that is empty, holds a line break, a word that would begin a
// comment, or tabs or runs of blanks that would read back as single spaces; for replace-regex an
// empty regex, one with a double quote or a line break or one that does not compile, and a
// replacement with a double quote or a line break. Nothing longer than a field takes goes out.
ZVRuleBuild build(const Input& input);

// The columns of a line, by identifier: "url", "action" ("request add", "response del", ...),
// "name" and "value" ("regex → replacement" for replace-regex). Missing fields are empty.
QHash<QString, QString> columnsOf(const QString& line);

} // namespace ZVHeaderRule
