/*
 * Turns a host and port into the decrypted-host entry, leaving the port off where it would
 * mislead.
 */
#include "engine/rules/ZVMitMEntry.h"

namespace ZVMitMEntry {

QString entryForHost(const QString& host, qint64 port)
{
    if (port == 443 || port <= 0 || host.contains(u':'))
        return host;
    return host + u':' + QString::number(port);
}

} // namespace ZVMitMEntry
