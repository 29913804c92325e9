#pragma once

#include "board/ZVBoardWindowController.h"
#include "engine/localization/ZVBoard.h"
#include "shell/AppDelegate.h"
#include "shell/ZQAnalytics.h"
#include "shell/ZQStartWindowController.h"
#include "tests/shell/ConnectTestSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// One application delegate in scratch user folders, with its quitting counted instead of done and
// its analytics recorded. Windows it made go with it.
class DelegateFixture {
public:
    DelegateFixture()
        : folders(scratch.path()), client(std::make_shared<RecordingAnalyticsClient>()),
          delegate(std::make_shared<AppDelegate>())
    {
        QApplication::setQuitOnLastWindowClosed(false);
        client->crashed = false;
        ZQAnalytics::setClient(client);
        // The connect window keeps its passwords and finds its devices in the test, not the desktop.
        ZQKeychain::setShared(keychain);
        ZQDeviceSource::setShared(devices);
        // No configuration resource unless a test writes one.
        ZQAnalytics::setConfigurationResourcePath(scratch.filePath(QStringLiteral("no-analytics.json")));
        delegate->setQuitHandler([this] { ++quits; });
    }
    ~DelegateFixture()
    {
        delegate.reset();
        ZVBoard::setHost({});
        ZQAnalytics::setClient(nullptr);
        ZQAnalytics::setConfigurationResourcePath(QString());
        ZQKeychain::setShared(nullptr);
        ZQDeviceSource::setShared(nullptr);
    }
    DelegateFixture(const DelegateFixture&) = delete;
    DelegateFixture& operator=(const DelegateFixture&) = delete;

    bool connectWindowShown() const
    {
        return delegate->connectWindow() && delegate->connectWindow()->isVisible();
    }
    int boardCount() const
    {
        return int(delegate->windowControllers().size()) + (delegate->localWindow() ? 1 : 0);
    }

    QTemporaryDir scratch;
    ScopedUserFolders folders;
    std::shared_ptr<RecordingAnalyticsClient> client;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<StandInDeviceSource> devices = std::make_shared<StandInDeviceSource>();
    std::shared_ptr<AppDelegate> delegate;
    int quits = 0;
};
