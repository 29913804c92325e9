#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Readers for the engine's JSON records. The engine is not strict about types: integers and
// seconds may come as numbers or as numeric text, booleans as numbers. A missing key, or a value
// of a type that cannot mean the field, reads as 0, false or absent (a null QString).
namespace zd::json {

// A JSON number (truncated towards zero, saturated to 64 bits) or a text that begins with an
// optionally signed run of digits, leading blanks skipped (saturated); a boolean as 1 or 0, as
// the engine's own number type reads it; anything else 0.
qint64 toInt64(const QJsonValue& value);
// A JSON number, a boolean as 1 or 0, or a text that begins with a decimal number; anything
// else 0.
double toDouble(const QJsonValue& value);
// A JSON boolean, a number other than 0, or a text beginning with y, t or a digit 1-9 after
// blanks, a sign and leading zeros; anything else false.
bool toBool(const QJsonValue& value);
// The string as given; absent (null QString) for any other type.
QString toText(const QJsonValue& value);

// The leading integer of a text (0 when it does not begin with digits), saturated.
qint64 leadingInt64(QStringView text);

// One JSON object parsed from UTF-8 text; nothing when the text does not parse or its top level
// is not an object.
std::optional<QJsonObject> parseObject(const QByteArray& utf8);
std::optional<QJsonObject> parseObject(const QString& text);

} // namespace zd::json
