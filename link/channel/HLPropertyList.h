#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Property lists as Qt values: a dictionary is a QVariantMap, an array a QVariantList, a string
// a QString, an integer a qint64 (the 64 bits as the list holds them; a quint64 or any other
// integer type is accepted when writing), a real a double, a boolean a bool, data a QByteArray and
// a date a QDateTime.
namespace hlplist {

// The error of a property list that does not parse.
inline const QString kErrorDomain = QStringLiteral("NSCocoaErrorDomain");
constexpr qint64 kReadCorruptError = 3840;
// The error of a value that cannot be written as a property list.
constexpr qint64 kWriteInvalidError = 3851;

// Parses XML or binary; the root may be of any type. Absent, with `error` set, when the bytes are
// no property list.
std::optional<QVariant> parse(const char* data, size_t length, zd::Error* error);

// The value written as an XML property list (version 1.0) or as a binary one; absent when a
// member has a type no property list holds.
std::optional<QByteArray> toXml(const QVariant& value);
std::optional<QByteArray> toBinary(const QVariant& value);

// True for the values a property list reads as numbers: integers and reals.
bool isNumber(const QVariant& value);
// Two numbers compared by value, whatever their types.
bool sameNumber(const QVariant& a, const QVariant& b);
// The low 32 bits of an integer, or of a real's integer part.
quint32 low32Bits(const QVariant& number);

} // namespace hlplist
