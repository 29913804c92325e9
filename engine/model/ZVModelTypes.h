#pragma once

#include <QString>
#include <QtGlobal>

// The state of a connection record.
enum class ZVTunnelStatus : int {
    Active = 0,
    Completed = 1,
    Suspend = 2,
};

// The protocol of a connection record. The engine may send other values; they are kept as given.
enum class ZVTunnelType : qint64 {
    HTTP = 1,
    HTTPS = 2,
    SOCK = 3,
    TCP = 4,
    UDP = 5,
};

// Why a connection ended, as the engine reports it.
enum class ZVTunnelCloseReason : quint64 {
    None = 0,
    ManualClose = 1,
    Complete = 2,
    CompleteAlt = 3,
    Timeout = 4,
    MemoryWarning = 5,
    Reject = 6,
    DNSFailure = 7,
    IPv6Disabled = 8,
    ProxyFailure = 9,
    NetworkChanged = 10,
};

enum class ZVUDPTunnelStatus : quint64 {
    Active = 0,
    Sent = 1,
    Fail = 2,
};

// Which list of the engine's DNS reply an entry came from.
enum class ZVDNSType : quint64 {
    Config = 1,   // "host_config"
    System = 2,   // "host_file"
    Dynamic = 3,  // "record"
};

// One run of a styled text that a view renders: the model builds texts as runs so it needs no
// widgets, fonts or colours of its own.
struct ZVStyledRun {
    QString text;
    bool bold = false;
    double pointSize = 12.0;

    bool operator==(const ZVStyledRun&) const = default;
};
