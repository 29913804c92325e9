#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class ZVTunnelInfo;

// One header line of a captured block, in the order of the block.
struct ZVHeaderEntry {
    QString name;
    QString value;
    bool operator==(const ZVHeaderEntry&) const = default;
};

// Reading the raw header text the engine captured, shared by the HAR export and the curl command.
// Every function is pure and safe to call from any thread.
namespace ZVHeaderBlock {

// A non-empty string of the RFC 7230 token characters (ASCII letters, digits and
// ! # $ % & ' * + - . ^ _ ` | ~).
bool isToken(QStringView text);

// The header lines of a block: CR LF read as LF, each line trimmed, the first non-empty line is the
// start line (returned through `startLine`, absent when there is none), the first empty line after
// it ends the headers. A line without ":" or whose name is not a token is skipped; the value is
// trimmed, the name kept as written.
QList<ZVHeaderEntry> headersFromBlock(const QString& block, std::optional<QString>* startLine = nullptr);

// The value of the first entry named `name`, ignoring case; absent when there is none.
std::optional<QString> value(const QList<ZVHeaderEntry>& headers, QStringView name);

// A start line cut at every single blank: two blanks in a row give an empty word.
QStringList words(const QString& startLine);

// The request's method and URL: absent without a request header block; else the first word of
// the start line ("GET" when there is none) and the record's URL, or failing that the second word,
// or "".
struct RequestLine {
    QString method;
    QString url;
};
std::optional<RequestLine> requestLine(const ZVTunnelInfo& info);

} // namespace ZVHeaderBlock
