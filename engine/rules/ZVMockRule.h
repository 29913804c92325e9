#pragma once

#include "engine/rules/ZVRuleLine.h"

#include <QString>
#include <QStringList>

// Mock response rule lines: the line the add dialog builds and what a line shows.
//
// Line: url-regex, one body field (data="path" | data-type=text data="text" | base64="..." |
// data-type=tiny-gif), then optionally status-code=N and header="Name: value|Name2: value2".
// Pure; any thread.
namespace ZVMockRule {

// The body types of the dialog, in its order: "file", "text", "base64", "tiny-gif".
const QStringList& bodyTypes();

// The line for the dialog's fields; `type` is one of bodyTypes() (any other counts as
// "tiny-gif"). The URL, file path, status and headers are trimmed of the white space the engine
// trims; a text body is taken as typed. Refused, by field: an empty URL regex or one that would not
// stay one field; a body longer than a field takes; an empty file path or one with a double quote
// or a line break; empty or quoted base64 content (white space inside is dropped); a status that
// is not a whole number from 100 to 599 (200 writes no field); headers with a line break, a double
// quote or a piece without a name before its ":". A text body with a double quote or a line break
// goes as base64 of its UTF-8 bytes.
ZVRuleBuild build(const QString& url, const QString& type, const QString& body, const QString& status,
                  const QString& headers);

enum class BodyKind { File, InlineText, TinyGif, InlineContent };

struct Columns {
    QString url;      // the first field as written
    BodyKind kind = BodyKind::File;
    QString path;     // the file path for BodyKind::File, else empty
    QString status;   // "200" when the line has none
    bool hasHeader = false;
};

Columns columnsOf(const QString& line);

} // namespace ZVMockRule
