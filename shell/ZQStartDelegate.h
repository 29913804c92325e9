#pragma once

#include <QString>
#include <QtGlobal>

// What the connect window asks of the application: create (or present) the board for the chosen
// engine. Each call returns with the board made, so the connect window may close afterwards
// without the program quitting.
class ZQStartDelegate {
public:
    virtual ~ZQStartDelegate() = default;

    virtual void createLocalWindow() = 0;
    virtual void createRemoteWindowWithHost(const QString& host, qint64 port, const QString& password) = 0;
    virtual void createRemoteWindowWithUSBPort(qint64 port, const QString& password, qint64 deviceID) = 0;
    virtual void createRemoteWindowWithAndroidSerial(const QString& serial, qint64 port,
                                                     const QString& password) = 0;
};
