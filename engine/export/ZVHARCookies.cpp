// HAR cookies of a header list. A Cookie header carries several name=value pairs; a Set-Cookie
// header carries one cookie, whose further pieces (Path, Domain, Expires, Secure, HttpOnly) are
// its attributes, not cookies of their own.

#include "engine/export/ZVHARExporter.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <array>

namespace {

// The delimiters of a cookie date (RFC 6265, 5.1.1).
bool isDateDelimiter(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40)
        || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The leading run of 1 to `most` digits of `token` as a number, when at least `least` digits
// lead and no digit follows them; -1 otherwise.
int leadingNumber(QStringView token, int least, int most) {
    int digits = 0;
    while (digits < token.size() && isDigit(token[digits]))
        ++digits;
    if (digits < least || digits > most)
        return -1;
    return token.first(digits).toInt();
}

// "hh:mm:ss", each field one or two digits, anything but a digit after it.
std::optional<QTime> timeOf(QStringView token) {
    std::array<int, 3> fields{};
    qsizetype at = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        qsizetype digits = 0;
        while (at + digits < token.size() && isDigit(token[at + digits]))
            ++digits;
        if (digits < 1 || digits > 2)
            return std::nullopt;
        fields[i] = token.sliced(at, digits).toInt();
        at += digits;
        if (i + 1 < fields.size()) {
            if (at >= token.size() || token[at] != u':')
                return std::nullopt;
            ++at;
        }
    }
    return QTime(fields[0], fields[1], fields[2]);
}

int monthOf(QStringView token) {
    static const std::array<const char16_t*, 12> names = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                                          u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};
    if (token.size() < 3)
        return -1;
    for (size_t i = 0; i < names.size(); ++i) {
        if (token.first(3).compare(QStringView(names[i]), Qt::CaseInsensitive) == 0)
            return int(i) + 1;
    }
    return -1;
}

// A cookie's Expires date in any of the forms servers write ("Wed, 21 Oct 2015 07:28:00 GMT",
// "Wed, 21-Oct-15 07:28:00 GMT", ...), read as browsers read it; absent when it is none.
std::optional<QDateTime> cookieDate(QStringView text) {
    std::optional<QTime> time;
    int day = -1, month = -1, year = -1;
    qsizetype at = 0;
    while (at < text.size()) {
        while (at < text.size() && isDateDelimiter(text[at]))
            ++at;
        qsizetype end = at;
        while (end < text.size() && !isDateDelimiter(text[end]))
            ++end;
        const QStringView token = text.sliced(at, end - at);
        at = end;
        if (token.isEmpty())
            continue;
        if (!time && (time = timeOf(token)))
            continue;
        if (day < 0 && (day = leadingNumber(token, 1, 2)) >= 0)
            continue;
        if (month < 0 && (month = monthOf(token)) >= 0)
            continue;
        if (year < 0)
            year = leadingNumber(token, 2, 4);
    }
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (!time || !time->isValid() || day < 1 || month < 1 || year < 1601)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, *time, QTimeZone::utc());
}

QJsonObject cookie(const QString& name, const QString& value) {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("value"), value},
            {QStringLiteral("path"), QStringLiteral("/")},
            {QStringLiteral("domain"), QStringLiteral("")}};
}

void appendRequestCookies(QJsonArray& cookies, const QString& header) {
    for (const QString& raw : header.split(u';')) {
        const QString piece = raw.trimmed();
        const qsizetype equals = piece.indexOf(u'=');
        if (equals >= 0)
            cookies.append(cookie(piece.left(equals).trimmed(), piece.mid(equals + 1).trimmed()));
    }
}

// The cookie a Set-Cookie header sets; absent when its first piece is no name=value pair.
std::optional<QJsonObject> responseCookie(const QString& header) {
    const QStringList pieces = header.split(u';');
    const QString pair = pieces.first().trimmed();
    const qsizetype equals = pair.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    QJsonObject result = cookie(pair.left(equals).trimmed(), pair.mid(equals + 1).trimmed());
    bool secure = false, httpOnly = false;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString piece = pieces.at(i).trimmed();
        const qsizetype split = piece.indexOf(u'=');
        const QString name = (split < 0 ? piece : piece.left(split)).trimmed();
        const QString value = split < 0 ? QString() : piece.mid(split + 1).trimmed();
        if (name.compare(QLatin1String("Path"), Qt::CaseInsensitive) == 0 && value.startsWith(u'/')) {
            result.insert(QStringLiteral("path"), value);
        } else if (name.compare(QLatin1String("Domain"), Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
            result.insert(QStringLiteral("domain"), value);
        } else if (name.compare(QLatin1String("Expires"), Qt::CaseInsensitive) == 0) {
            if (const std::optional<QDateTime> date = cookieDate(value))
                result.insert(QStringLiteral("expires"), ZVHARExporter::iso8601StringFromDate(*date));
        } else if (name.compare(QLatin1String("Secure"), Qt::CaseInsensitive) == 0) {
            secure = true;
        } else if (name.compare(QLatin1String("HttpOnly"), Qt::CaseInsensitive) == 0) {
            httpOnly = true;
        }
    }
    result.insert(QStringLiteral("secure"), secure);
    result.insert(QStringLiteral("httpOnly"), httpOnly);
    return result;
}

} // namespace

QJsonArray ZVHARExporter::cookiesFromHeaders(const QList<ZVHeaderEntry>& headers) {
    QJsonArray cookies;
    for (const ZVHeaderEntry& header : headers) {
        if (header.name.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0) {
            appendRequestCookies(cookies, header.value);
        } else if (header.name.compare(QLatin1String("Set-Cookie"), Qt::CaseInsensitive) == 0) {
            if (std::optional<QJsonObject> set = responseCookie(header.value))
                cookies.append(*set);
        }
    }
    return cookies;
}
