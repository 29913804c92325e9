#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class ZVDateFormatter;

// The connection table's footer line: the row count and the time of the last pass, and the
// list's notice after an em dash when it has one.
class ZVTunnelFooter {
public:
    static QString footerText(qint64 count, const QDateTime& now, const QString& notice);
    // Hours, minutes and seconds in the user's locale; one formatter for the process. Main thread.
    static ZVDateFormatter& refreshTimeFormatter();
};
