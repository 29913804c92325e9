// ZeltoDashboard: the desktop dashboard for capture engines. A URL on the command line
// ("zeltodashboard://local") opens the local engine's board; when the program already runs for
// this user and cache folder, the URL is handed to it and this launch ends.
#include "platform/Queue.h"
#include "shell/AppDelegate.h"
#include "shell/ZQAnalytics.h"
#include "shell/ZQAppIcon.h"
#include "shell/ZQInstanceChannel.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Marvok"));
    QCoreApplication::setApplicationName(QStringLiteral("ZeltoDashboard"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZD_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("zeltodashboard"));
    QGuiApplication::setWindowIcon(ZQAppIcon::icon());
    // Which window's closing ends the program is the delegate's decision.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList urls = QCoreApplication::arguments().mid(1);
    const QString socketPath = ZQInstanceChannel::defaultSocketPath();
    if (ZQInstanceChannel::handOver(socketPath, urls.value(0), 2000)) {
        std::fprintf(stderr, "ZeltoDashboard is already running; handed over to it.\n");
        return 0;
    }
    ZQInstanceChannel channel;
    channel.listen(socketPath);

    int rc = 0;
    {
        auto delegate = std::make_shared<AppDelegate>();
        QObject::connect(&channel, &ZQInstanceChannel::urlsReceived, delegate.get(), &AppDelegate::openURLs);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, delegate.get(),
                         &AppDelegate::applicationWillTerminate);
        // A URL given at start arrives before launching finishes, as the system would deliver it.
        delegate->openURLs(urls);
        delegate->applicationDidFinishLaunching();
        rc = QApplication::exec();
    }
    // The engines' connections are not torn down: their threads end here, before the program's
    // static objects go.
    zd::Queue::closeAll();
    ZQAnalytics::setClient(nullptr);
    return rc;
}
