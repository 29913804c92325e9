#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Where the passwords of saved remote profiles live: one item per profile, found by the profile's
// name. Every operation is asynchronous and reports once, on the main thread, never before it
// returns; nothing here waits or spins an event loop.
class ZQKeychain {
public:
    // The password, or nothing when there is none or the keychain could not be read.
    using ReadHandler = std::function<void(std::optional<QString>)>;
    // Whether the keychain did it; on failure a text for the user (never containing the password).
    using WriteHandler = std::function<void(bool ok, const QString& error)>;

    virtual ~ZQKeychain() = default;

    virtual void readPassword(const QString& name, ReadHandler handler) = 0;
    virtual void writePassword(const QString& name, const QString& password, WriteHandler handler) = 0;
    virtual void deletePassword(const QString& name, WriteHandler handler) = 0;

    // The keychain the program uses: the desktop's Secret Service unless replaced (tests keep
    // theirs in memory). Main thread only.
    static std::shared_ptr<ZQKeychain> shared();
    static void setShared(std::shared_ptr<ZQKeychain> keychain);
};

// The desktop's Secret Service through QtKeychain. QtKeychain's fallback that writes passwords
// into a plain file is off: without a Secret Service, saving fails and says so.
class ZQSecretServiceKeychain : public ZQKeychain {
public:
    // Items are filed under `service`; the profile name is the key.
    explicit ZQSecretServiceKeychain(QString service = QStringLiteral("ZeltoDashboard remote profiles"));

    void readPassword(const QString& name, ReadHandler handler) override;
    void writePassword(const QString& name, const QString& password, WriteHandler handler) override;
    void deletePassword(const QString& name, WriteHandler handler) override;

private:
    QString m_service;
};
