#pragma once

#include <QString>
#include <QtGlobal>

// The decrypted-host entry the engine takes for a connection's host and port: the host alone for
// the standard TLS port 443 or an unknown port (0 or less), else "host:port".
//
// An IPv6 host stays bare whatever the port: it is full of colons already, so appending ":port"
// would name another address, not a port of this one. Pure; any thread.
namespace ZVMitMEntry {

QString entryForHost(const QString& host, qint64 port);

} // namespace ZVMitMEntry
