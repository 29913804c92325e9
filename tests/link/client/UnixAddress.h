#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>

// The address of the Unix socket at `path`, which must fit sun_path (the tests' short temporary
// paths do).
inline sockaddr_un unixAddress(const QByteArray& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), std::min(size_t(path.size()), sizeof addr.sun_path - 1));
    return addr;
}
