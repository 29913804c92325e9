/*
 * Reads and writes saved remote profiles in the settings dictionary, treating any stored value
 * that is not a dictionary as absent. It also moves passwords kept in clear in records into the
 * keychain. Every read goes through remotes(), so each call sees the store as it is now; every
 * write replaces the whole dictionary.
 */
#include "shell/ZQRemoteProfiles.h"

#include "link/devices/ZQUserDefaults.h"
#include "shell/ZQKeychain.h"
#include "shell/ZQRemoteInput.h"

#include <QSet>

namespace {

bool isDictionary(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

} // namespace

bool ZQRemoteProfile::isComplete() const
{
    // Unlike the form's check, the host is not trimmed here. The password must be present and not
    // empty.
    return !host.isEmpty() && ZQRemoteInput::isPort(ZQRemoteInput::integerValue(port)) && password &&
           !password->isEmpty();
}

namespace ZQRemoteProfiles {

QVariantMap remotes()
{
    const QVariant stored = ZQUserDefaults::value(kRemotesKey);
    // A missing key, or a value of another type, gives an empty dictionary rather than an error.
    return isDictionary(stored) ? stored.toMap() : QVariantMap();
}

void setRemotes(const QVariantMap& remotes)
{
    ZQUserDefaults::setValue(kRemotesKey, remotes);
}

QStringList names()
{
    return remotes().keys();
}

std::optional<ZQRemoteProfile> record(const QString& name)
{
    const QVariant stored = remotes().value(name);
    if (!isDictionary(stored))
        return std::nullopt;
    const QVariantMap map = stored.toMap();
    // The password starts unset and is filled only when the record has the legacy key. Callers can
    // therefore tell a record without a password from one holding an empty password.
    ZQRemoteProfile profile{map.value(kHostKey).toString(), map.value(kPortKey).toString(), std::nullopt};
    if (map.contains(kLegacyPasswordKey))
        profile.password = map.value(kLegacyPasswordKey).toString();
    return profile;
}

QStringList namesWithLegacyPassword()
{
    QStringList result;
    const QVariantMap all = remotes();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (isDictionary(it.value()) && it.value().toMap().contains(kLegacyPasswordKey))
            result.append(it.key());
    }
    return result;
}

} // namespace ZQRemoteProfiles

namespace ZQRemoteProfiles {

void moveLegacyPasswords(const std::shared_ptr<ZQKeychain>& keychain)
{
    // Names whose keychain write has not yet called back. The set persists across calls, so a
    // second call skips those names.
    static QSet<QString> moving;
    for (const QString& name : namesWithLegacyPassword()) {
        if (moving.contains(name))
            continue;
        const std::optional<ZQRemoteProfile> profile = record(name);
        const QString password = profile->password.value_or(QString());
        // Inserted before writePassword, so a callback that runs immediately still finds the name
        // and removes it.
        moving.insert(name);
        keychain->writePassword(name, password, [name, password](bool ok, const QString&) {
            moving.remove(name);
            if (!ok)
                return;
            // Re-reads the store when the keychain answers instead of reusing an earlier snapshot.
            // Other changes made in the meantime therefore survive this write.
            QVariantMap all = remotes();
            const QVariant stored = all.value(name);
            if (!isDictionary(stored))
                return;
            QVariantMap map = stored.toMap();
            // A record changed meanwhile keeps what it holds now.
            if (!map.contains(kLegacyPasswordKey) || map.value(kLegacyPasswordKey).toString() != password)
                return;
            map.remove(kLegacyPasswordKey);
            all.insert(name, map);
            setRemotes(all);
        });
    }
}

} // namespace ZQRemoteProfiles
