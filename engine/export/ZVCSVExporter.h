#pragma once

#include "engine/model/ZVTunnelInfo.h"
#include "engine/util/ZVDateFormatter.h"
#include "platform/Error.h"

#include <QList>
#include <QString>

// One CSV line per connection (RFC 4180 fields, LF line ends, UTF-8). Stateless and safe on any
// thread: the start times are written with the formatter handed in, so a caller that exports off
// the main thread takes startTimeFormatter() on the main thread first.
class ZVCSVExporter {
public:
    // The formatter of the connection list's start times (hours and minutes in the user's locale
    // and time zone), as a copy of its own. Main thread.
    static ZVDateFormatter startTimeFormatter();

    static zd::Error exportTunnels(const QList<ZVTunnelInfoPtr>& tunnels, const QString& path,
                                   const ZVDateFormatter& startTimes = startTimeFormatter());
    static QString csvText(const QList<ZVTunnelInfoPtr>& tunnels, const ZVDateFormatter& startTimes);
    // Quoted, inner quotes doubled, when the field holds a comma, a double quote, a CR or an LF.
    static QString escapeCSVField(const QString& field);
};
