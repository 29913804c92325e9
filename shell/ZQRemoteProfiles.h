#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZQKeychain;

// One saved remote machine as the connect window uses it: host and port text as typed, and the
// password once known (from the keychain, or from a record of an earlier version).
struct ZQRemoteProfile {
    QString host;
    QString port;
    std::optional<QString> password;

    // A non-empty host, a port text whose integer value is a port, and a non-empty password.
    bool isComplete() const;
};

// The saved profiles in the settings store: "remotes", a dictionary from profile name (as typed)
// to a record {"host", "port"}. Passwords are not kept here; a record of an earlier version may
// still carry one under "password" until it has been moved to the keychain.
namespace ZQRemoteProfiles {

inline const QString kRemotesKey = QStringLiteral("remotes");
inline const QString kHostKey = QStringLiteral("host");
inline const QString kPortKey = QStringLiteral("port");
inline const QString kLegacyPasswordKey = QStringLiteral("password");

QVariantMap remotes();
// Writes the dictionary and has the store written out at once.
void setRemotes(const QVariantMap& remotes);

// The names in the store's order (the program sorts nothing itself).
QStringList names();
// The record under `name` when it is a dictionary. Host and port are read in their text form,
// whatever type was stored; the password only from a record of an earlier version.
std::optional<ZQRemoteProfile> record(const QString& name);
// The names whose record still holds a password in clear.
QStringList namesWithLegacyPassword();

// Moves every password still held in clear by a record into the keychain; a record loses its
// "password" only once the keychain has accepted it (and the record still holds that password).
// Until then the profile keeps working with the password in the record. A move already under way
// for a name is not started twice.
void moveLegacyPasswords(const std::shared_ptr<ZQKeychain>& keychain);

} // namespace ZQRemoteProfiles
