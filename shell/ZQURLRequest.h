#pragma once

#include <QString>
#include <QStringList>

// The program's URL scheme. Only the first URL of a request counts; it opens the local engine's
// board when its host is exactly "local" (letter case counts). Anything else is ignored.
class ZQURLRequest {
public:
    static QString scheme() { return QStringLiteral("zeltodashboard"); }
    // The longest URL text looked at; a longer one is ignored.
    static constexpr qsizetype kMaximumLength = 2048;

    // The host as written in the URL text, without the normalisation (lower-casing) that URL
    // parsers apply; empty when the text is not "<scheme>://<authority>..." of this program.
    static QString literalHost(const QString& url);

    // Whether the first URL of the list asks for the local board.
    static bool opensLocalBoard(const QStringList& urls);
};
