#pragma once

#include <QObject>

// What the menu bar's application-wide items call: the application delegate.
class ZQMenuTarget : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    virtual void about() = 0;
    virtual void hide() = 0;
    virtual void hideOthers() = 0;
    virtual void showAll() = 0;
    virtual void terminate() = 0;
    virtual void close() = 0;
    virtual void showConnectWindow() = 0;
};
