#include "link/devices/ZQADBHelper.h"

// Not yet wired: every command fails as though no tool were installed.
std::optional<QString> ZQADBHelper::adbExecutablePath() { return std::nullopt; }
QStringList ZQADBHelper::adbCandidatePaths() { return {}; }

bool ZQADBHelper::runADBWithArguments(const QStringList&, QString*, zd::Error* error, double)
{
    if (error)
        *error = zd::Error(kZQADBErrorDomain, ErrorNotFound, QStringLiteral("adb not found"));
    return false;
}

bool ZQADBHelper::ensureServerRunning() { return false; }
QList<ZQADBDevice> ZQADBHelper::listDevices() { return {}; }
QList<ZQADBDevice> ZQADBHelper::parseDeviceList(const QString&) { return {}; }

bool ZQADBHelper::forwardPort(qint64, const QString&, qint64*, zd::Error* error)
{
    return runADBWithArguments({}, nullptr, error, kCommandTimeout);
}

bool ZQADBHelper::removeForwardPort(qint64, const QString&) { return false; }
quint16 ZQADBHelper::probeFreeLoopbackPort() { return 0; }
