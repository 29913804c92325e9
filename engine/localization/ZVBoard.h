#pragma once

#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QImage;

// What the application hosting the boards may answer. Each operation is optional: a host answers
// one by also deriving from its interface below, and a host that does not is simply not asked.
class ZVBoardHost {
public:
    virtual ~ZVBoardHost() = default;
};

// Records the boards' analytics events.
class ZVBoardEventHost : public virtual ZVBoardHost {
public:
    virtual void boardLogEvent(const QString& name, const std::optional<QVariantMap>& parameters) = 0;
};

// Supplies application icons; a null image means none. Asked first by the icon store.
class ZVBoardIconHost : public virtual ZVBoardHost {
public:
    virtual QImage boardIconForBundleIdentifier(const QString& bundleIdentifier, const QSizeF& size) = 0;
};

// The board code's link to the application hosting it: one process-wide, weakly held host.
class ZVBoard {
public:
    static void setHost(const std::weak_ptr<ZVBoardHost>& host);
    // The host, or null when none was set or it is gone.
    static std::shared_ptr<ZVBoardHost> host();

    // Passed on unchanged, on the caller's thread, to a host that records events; dropped
    // silently otherwise.
    static void logEvent(const QString& name, const std::optional<QVariantMap>& parameters);
    static void logEvent(const QString& name);
};
