#pragma once

#include <QString>
#include <QVariant>

// The program's settings store: the user's own settings (QSettings) with the defaults the program
// ships (a read-only resource) behind them, so that no default value is written into code. Files
// this store writes are readable by their owner only, as they may hold secrets.
class ZQUserDefaults {
public:
    // The user's value, else the shipped default, else an invalid variant.
    static QVariant value(const QString& key);
    static QVariant shippedDefault(const QString& key);
    static void setValue(const QString& key, const QVariant& value);
    static void removeValue(const QString& key);

    // The password sent to the engine on this computer, read afresh at every local start.
    static QString localEnginePassword();

    static inline const QString kLocalEnginePasswordKey = QStringLiteral("ZVLocalEnginePassword");
};
