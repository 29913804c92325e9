#pragma once

#include "engine/decoded/ZVDecodedBody.h"
#include "engine/model/ZVTunnelInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The body view's pure pieces: which content type, size text, key and default format a body
// gets, and the rows of its form table. Texts in, texts out; any thread.
namespace ZVBodyViewText {

// Format indices, in the order of the format control's segments.
enum Format : int { Hex = 0, Text = 1, JSON = 2, Image = 3 };

// The full value of the first Content-Type header of the shown direction's header text.
QString fullContentType(const ZVTunnelInfo& tunnel, bool request);
// The media type of a content type: before the first ";", trimmed, in lower case.
QString mediaType(const QString& fullContentType);
// A byte count in decimal units (1 KB = 1,000 bytes), "0 B" for nothing.
QString decimalByteCount(qint64 bytes);
// What the decoder client counts failures under: board id, record id and direction. It holds the
// board id, which holds the engine's password: it never goes to a log.
QString decoderKey(const QString& idString, qint64 recordId, bool request);
// The format a body first shows in, from its kind.
Format defaultFormat(ZVDecodedBodyKind kind);
// The connection went over TLS and the engine did not decrypt it.
bool isUndecryptedTLS(const ZVTunnelInfo* tunnel);
// An engine text made safe for a button title: "&" would mark a shortcut, and a long host would
// push the title past the view.
QString buttonSafe(const QString& text, int maximumCharacters = 48);

// One row of the form table.
struct FormEntry {
    QString name;
    QString filename;
    QString contentType;
    QString size;
    QString value;
};
// The rows of a URL-encoded form or a multipart body; empty when the body has neither.
QList<FormEntry> formEntries(const ZVDecodedBody& decoded);
// What the value cell of a multipart part shows.
QString partValueText(const ZVDecodedPart& part);
// One "name = value" line per row, as Copy writes the table.
QString formCopyText(const QList<FormEntry>& entries);

} // namespace ZVBodyViewText
