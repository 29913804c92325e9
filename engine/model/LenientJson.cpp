/*
 * Reads JSON values leniently as integers, doubles, booleans and text, accepting numbers, strings
 * and booleans in place of each other. Anything unreadable becomes 0, false or a null text instead
 * of an error. Integers outside the qint64 range are clamped to its limits, for doubles through
 * saturate and for strings through leadingInt64's overflow-checked digit scan. parseObject
 * succeeds only when the whole input parses and its top level is an object.
 */
#include "engine/model/LenientJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <charconv>
#include <cmath>
#include <limits>

namespace zd::json {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// The same six characters that C's isspace accepts in the C locale.
bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r') || c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

// Truncates toward zero: 1.9 gives 1, -1.9 gives -1, 1e30 gives the maximum.
qint64 saturate(double d) {
    if (std::isnan(d))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (d >= 9223372036854775808.0)
        return kMax;
    if (d <= -9223372036854775808.0)
        return kMin;
    return qint64(d);
}

} // namespace

qint64 leadingInt64(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Accumulate negatively so that the minimum value is reachable without overflow.
    qint64 value = 0;
    bool overflow = false;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            break;
        const int digit = c - u'0';
        if (!overflow) {
            // Tests value * 10 - digit < kMin without computing it. At value -922337203685477580 a
            // digit 8 still fits and reaches kMin exactly, while a digit 9 overflows.
            if (value < (kMin + digit) / 10)
                overflow = true;
            else
                value = value * 10 - digit;
        }
    }
    if (overflow)
        return negative ? kMin : kMax;
    if (negative)
        return value;
    // Text with no digits gives 0 ("abc"), and the scan stops at the first non-digit ("12abc"
    // gives 12). "9223372036854775808" reaches kMin, which has no positive counterpart, so it
    // saturates.
    return value == kMin ? kMax : -value;
}

qint64 toInt64(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Double: {
        // Qt keeps integral numbers that fit in 64 bits exactly; only fractions and huge values
        // come as doubles.
        const qint64 exact = value.toInteger(kMin);
        // A value that really is kMin is returned here as the fallback too, yet saturate maps its
        // double back to kMin anyway.
        if (exact != kMin)
            return exact;
        return saturate(value.toDouble());
    }
    case QJsonValue::String:
        return leadingInt64(value.toString());
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return 0;
    }
}

double toDouble(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QJsonValue::String: {
        const QByteArray latin = value.toString().trimmed().toLatin1();
        const char* begin = latin.constData();
        const char* end = begin + latin.size();
        // std::from_chars takes no leading '+', so it is skipped here: "+2.5" gives 2.5.
        if (begin != end && *begin == '+')
            ++begin;
        // A decimal number only: the parser below would also take "inf", "infinity" and "nan".
        const char* first = begin != end && *begin == '-' ? begin + 1 : begin;
        // "", "inf" and "nan" give 0.0; ".5" and "-3" go on to be parsed.
        if (first == end || !((*first >= '0' && *first <= '9') || *first == '.'))
            return 0.0;
        double result = 0.0;
        const auto [ptr, ec] = std::from_chars(begin, end, result, std::chars_format::general);
        // "1e999" gives 0.0 rather than an infinity.
        if (ec == std::errc::result_out_of_range)
            return 0.0;
        // Trailing text is ignored, so "3.5kg" gives 3.5.
        return ptr == begin ? 0.0 : result;
    }
    default:
        return 0.0;
    }
}

bool toBool(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::String: {
        const QString text = value.toString();
        qsizetype i = 0;
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ++i;
        // The first character after blanks, sign and leading zeros decides: "007", "yes" and
        // "True" are true, while "000", "no" and "0.5" are false.
        while (i < text.size() && text[i] == QLatin1Char('0'))
            ++i;
        if (i >= text.size())
            return false;
        const QChar c = text[i];
        return c == QLatin1Char('y') || c == QLatin1Char('Y') || c == QLatin1Char('t') ||
               c == QLatin1Char('T') || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
    }
    default:
        return false;
    }
}

QString toText(const QJsonValue& value) {
    if (!value.isString())
        return {};
    QString text = value.toString();
    // Callers can then tell a present empty string from a non-string value by testing isNull.
    if (text.isNull())
        text = QStringLiteral("");  // an empty JSON string is present, not absent
    return text;
}

std::optional<QJsonObject> parseObject(const QByteArray& utf8) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    // Parse errors and non-object tops both give no result: "[1]" gives nullopt.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonObject> parseObject(const QString& text) { return parseObject(text.toUtf8()); }

} // namespace zd::json
