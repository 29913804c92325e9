#include "Error.h"

#include <cstring>

namespace zd {

Error Error::posix(int errnum, const QString& description)
{
    QString text = description;
    if (text.isEmpty()) {
        char buf[256] = {};
        // The GNU strerror_r may return a static string instead of filling buf.
        const char* s = strerror_r(errnum, buf, sizeof buf);
        text = QString::fromLocal8Bit(s ? s : buf);
    }
    return Error(kPOSIXErrorDomain, errnum, text);
}

} // namespace zd
