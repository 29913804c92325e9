#pragma once

#include <QString>
#include <QtGlobal>

namespace zd {

// A failure as every layer reports it: a domain, a code within that domain and a text meant for
// the user. Failures travel as values; nothing throws across a module boundary.
struct Error {
    QString domain;
    qint64 code = 0;
    QString localizedDescription;

    Error() = default;
    Error(QString d, qint64 c, QString description)
        : domain(std::move(d)), code(c), localizedDescription(std::move(description)) {}

    // True for a default-constructed value, which stands for "no error".
    bool isNull() const { return domain.isEmpty() && code == 0; }
    explicit operator bool() const { return !isNull(); }

    // A failed system call or socket operation, by its errno value (ENOTCONN, ETIMEDOUT, ...).
    // Without a description the C library's text for the code is used.
    static Error posix(int errnum, const QString& description = {});

    bool operator==(const Error& other) const {
        return domain == other.domain && code == other.code;
    }
};

inline const QString kPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");

} // namespace zd
