#pragma once

#include <QList>
#include <QString>

#include <optional>

// One query item of a URL: its name and value decoded, either empty when the item has none.
struct ZVQueryParam {
    QString key;
    QString value;
    bool operator==(const ZVQueryParam&) const = default;
};

// The one reading of a URL's query, shared by the inspector's query table and the HAR export.
namespace ZVQueryParams {

// The query items of a URL text in order, as a URL's components give them: the query split at
// every "&" (an empty item, as after a trailing "&", is an item with an empty name), each item at
// its first "=", then percent-escapes decoded with every character kept ("+" stays a plus). An
// escaped "&" or "=" stays inside its name or value. Nothing when the text is empty or no URL; no
// items for a URL without a query or with an empty one.
std::optional<QList<ZVQueryParam>> ofURL(const QString& urlString);

} // namespace ZVQueryParams
