#pragma once

#include "platform/Queue.h"
#include "shell/ZQAnalytics.h"
#include "shell/ZQDeviceSource.h"
#include "shell/ZQKeychain.h"
#include "shell/ZQStartDelegate.h"
#include "shell/ZQStartViewController.h"
#include "shell/ZQStartWindowController.h"
#include "tests/shell/ShellTestSupport.h"

#include <QFile>
#include <QHash>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A keychain kept in memory that answers on a later main-loop pass, like the real one. Writes can
// be refused.
class MemoryKeychain : public ZQKeychain {
public:
    QHash<QString, QString> items;
    bool refuseWrites = false;
    bool refuseReads = false;
    int reads = 0;
    int writes = 0;

    void readPassword(const QString& name, ReadHandler handler) override
    {
        ++reads;
        std::optional<QString> password;
        if (!refuseReads && items.contains(name))
            password = items.value(name);
        zd::Queue::main()->async([handler = std::move(handler), password] { handler(password); });
    }
    void writePassword(const QString& name, const QString& password, WriteHandler handler) override
    {
        ++writes;
        const bool ok = !refuseWrites;
        if (ok)
            items.insert(name, password);
        zd::Queue::main()->async([handler = std::move(handler), ok] {
            handler(ok, ok ? QString() : QStringLiteral("The keychain is <b>locked</b>."));
        });
    }
    void deletePassword(const QString& name, WriteHandler handler) override
    {
        items.remove(name);
        zd::Queue::main()->async([handler = std::move(handler)] { handler(true, QString()); });
    }
};

// Device lists delivered by the test instead of a discovery; starting it delivers nothing.
class StandInDeviceSource : public ZQDeviceSource {
public:
    Handler handler;
    int starts = 0;
    int stops = 0;

    void startWithHandler(Handler h) override
    {
        ++starts;
        handler = std::move(h);
    }
    void stop() override
    {
        ++stops;
        handler = nullptr;
    }
    // As a discovery does: from whatever thread, the window hops to the main thread itself.
    bool deliver(const ZQDeviceList& devices)
    {
        if (!handler)
            return false;
        handler(devices);
        return true;
    }
};

// Records what the connect window asks for, and whether the window was still open then.
class RecordingStartDelegate : public ZQStartDelegate {
public:
    QStringList calls;
    QWidget* window = nullptr;
    QList<bool> windowOpenAtCall;

    void createLocalWindow() override { record(QStringLiteral("local")); }
    void createRemoteWindowWithHost(const QString& host, qint64 port, const QString& password) override
    {
        record(QStringLiteral("host %1 %2 %3").arg(host, QString::number(port), password));
    }
    void createRemoteWindowWithUSBPort(qint64 port, const QString& password, qint64 deviceID) override
    {
        record(QStringLiteral("usb %1 %2 %3").arg(QString::number(port), password, QString::number(deviceID)));
    }
    void createRemoteWindowWithAndroidSerial(const QString& serial, qint64 port, const QString& password) override
    {
        record(QStringLiteral("android %1 %2 %3").arg(serial, QString::number(port), password));
    }

private:
    void record(const QString& call)
    {
        calls.append(call);
        windowOpenAtCall.append(window && window->isVisible());
    }
};

// One connect window over scratch settings, an in-memory keychain, a stand-in device source and a
// recording delegate; analytics events are recorded.
class ConnectFixture {
public:
    explicit ConnectFixture(bool openWindow = true)
        : folders(scratch.path()), analytics(std::make_shared<RecordingAnalyticsClient>()),
          keychain(std::make_shared<MemoryKeychain>()), devices(std::make_shared<StandInDeviceSource>()),
          delegate(std::make_shared<RecordingStartDelegate>())
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("settings")));
        analytics->configured = true;
        ZQAnalytics::setClient(analytics);
        if (openWindow)
            open();
    }
    ~ConnectFixture()
    {
        delete window;
        ZQAnalytics::setClient(nullptr);
    }
    ConnectFixture(const ConnectFixture&) = delete;
    ConnectFixture& operator=(const ConnectFixture&) = delete;

    // A new window, as after a restart of the program.
    void open()
    {
        delete window;
        window = new ZQStartWindowController(delegate, keychainInUse ? keychainInUse : keychain, devices);
        delegate->window = window;
        window->open();
        window->show();
    }
    ZQStartViewController* vc() const { return window->startVC(); }
    QByteArray settingsBytes() const
    {
        QFile file(QSettings().fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Whether the settings file holds `text` in any of the forms the store may write it in.
    bool settingsContain(const QString& text) const
    {
        const QByteArray bytes = settingsBytes();
        QByteArray utf16;
        for (QChar c : text)
            utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        return bytes.contains(text.toUtf8()) || bytes.contains(utf16);
    }

    QTemporaryDir scratch;
    ScopedUserFolders folders;
    std::shared_ptr<RecordingAnalyticsClient> analytics;
    std::shared_ptr<MemoryKeychain> keychain;
    // Replaces the in-memory keychain for windows opened afterwards.
    std::shared_ptr<ZQKeychain> keychainInUse;
    std::shared_ptr<StandInDeviceSource> devices;
    std::shared_ptr<RecordingStartDelegate> delegate;
    QPointer<ZQStartWindowController> window;
};
