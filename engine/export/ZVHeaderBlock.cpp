/*
 * Turns a captured header block into ordered name/value entries and gets a request's method and
 * URL from its start line. headersFromBlock keeps the first non-empty line aside and collects
 * colon lines until the next blank one, checking each name with isToken against a compile-time
 * ASCII table. requestLine calls headersFromBlock only for the start line, splits that line with
 * words, and prefers the record's own URL.
 */
#include "engine/export/ZVHeaderBlock.h"

#include "engine/model/ZVTunnelInfo.h"

#include <array>

namespace {

// Built at compile time, so every thread shares it without any set-up race.
constexpr std::array<bool, 128> makeTokenTable() {
    std::array<bool, 128> table{};
    for (char c = '0'; c <= '9'; ++c)
        table[size_t(c)] = true;
    for (char c = 'a'; c <= 'z'; ++c)
        table[size_t(c)] = true;
    for (char c = 'A'; c <= 'Z'; ++c)
        table[size_t(c)] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~"))
        table[size_t(c)] = true;
    return table;
}

constexpr std::array<bool, 128> kTokenTable = makeTokenTable();

} // namespace

namespace ZVHeaderBlock {

bool isToken(QStringView text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Any code unit from 128 up is rejected before it can index the table, so "Héader" is not
        // a token.
        if (u >= kTokenTable.size() || !kTokenTable[u])
            return false;
    }
    return true;
}

QList<ZVHeaderEntry> headersFromBlock(const QString& block, std::optional<QString>* startLine) {
    QList<ZVHeaderEntry> headers;
    std::optional<QString> first;
    QString text = block;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (!first) {
            if (!line.isEmpty())
                first = line;
            continue;
        }
        if (line.isEmpty())
            break;
        // Only the first colon splits the line: "Host: a:80" gives the value "a:80".
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = line.left(colon);
        // The name is not trimmed, so "Host : x" gives the name "Host " with a blank in it, which
        // fails the token check and drops the line.
        if (!isToken(name))
            continue;
        headers.append({name, line.mid(colon + 1).trimmed()});
    }
    if (startLine)
        *startLine = first;
    return headers;
}

std::optional<QString> value(const QList<ZVHeaderEntry>& headers, QStringView name) {
    for (const ZVHeaderEntry& entry : headers) {
        if (QStringView(entry.name).compare(name, Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    return std::nullopt;
}

QStringList words(const QString& startLine) {
    return startLine.split(u' ', Qt::KeepEmptyParts);
}

std::optional<RequestLine> requestLine(const ZVTunnelInfo& info) {
    const QString& block = info.requestHeaderBlock();
    // A null block gives no result, but an empty non-null block still gives a line with "GET" and
    // the record's URL.
    if (block.isNull())
        return std::nullopt;
    std::optional<QString> start;
    headersFromBlock(block, &start);
    const QStringList parts = start ? words(*start) : QStringList();
    RequestLine line;
    line.method = parts.isEmpty() ? QStringLiteral("GET") : parts.first();
    line.url = info.urlString();
    if (line.url.isEmpty())
        line.url = parts.size() > 1 ? parts.at(1) : QStringLiteral("");
    return line;
}

} // namespace ZVHeaderBlock
