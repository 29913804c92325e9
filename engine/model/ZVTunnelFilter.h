#pragma once

#include <QString>
#include <QtGlobal>

class ZVTunnelInfo;

// Which connection records the Active and Recent lists show. A plain value: the filter bar edits
// one and hands copies to the board; it refers to no board and has no side effects.
class ZVTunnelFilter {
public:
    // methods()
    static constexpr quint64 kMethodGET = 1;
    static constexpr quint64 kMethodPOST = 2;
    static constexpr quint64 kMethodPUT = 4;
    static constexpr quint64 kMethodDELETE = 8;
    static constexpr quint64 kMethodPATCH = 16;
    static constexpr quint64 kMethodHEAD = 32;
    static constexpr quint64 kMethodOPTIONS = 64;
    static constexpr quint64 kMethodCONNECT = 128;  // also keeps HTTPS records showing no method
    // statusCodes()
    static constexpr quint64 kStatus1xx = 1;
    static constexpr quint64 kStatus2xx = 2;
    static constexpr quint64 kStatus3xx = 4;
    static constexpr quint64 kStatus4xx = 8;
    static constexpr quint64 kStatus5xx = 16;
    // trafficStatuses()
    static constexpr quint64 kTrafficActive = 1;
    static constexpr quint64 kTrafficCompleted = 2;
    static constexpr quint64 kTrafficSuspend = 4;
    // contentTypes()
    static constexpr quint64 kContentJSON = 1;
    static constexpr quint64 kContentHTML = 2;
    static constexpr quint64 kContentXML = 4;
    static constexpr quint64 kContentImage = 8;
    static constexpr quint64 kContentText = 16;
    static constexpr quint64 kContentBinary = 32;  // a response without a content type

    ZVTunnelFilter() { reset(); }

    // Clears every criterion.
    void reset();
    // True when no criterion is set; a negative size bound or a duration bound that is not a
    // number counts as set although it filters nothing.
    bool isDefault() const;
    bool matchesTunnel(const ZVTunnelInfo& info) const;
    // Every criterion equal.
    bool operator==(const ZVTunnelFilter& other) const = default;
    // The record's response content type, lower-cased, or the empty text.
    static QString extractContentTypeFromInfo(const ZVTunnelInfo& info);

    quint64 methods() const { return m_methods; }
    void setMethods(quint64 mask) { m_methods = mask; }
    quint64 statusCodes() const { return m_statusCodes; }
    void setStatusCodes(quint64 mask) { m_statusCodes = mask; }
    quint64 trafficStatuses() const { return m_trafficStatuses; }
    void setTrafficStatuses(quint64 mask) { m_trafficStatuses = mask; }
    quint64 contentTypes() const { return m_contentTypes; }
    void setContentTypes(quint64 mask) { m_contentTypes = mask; }
    // Null or empty: no search text.
    const QString& hostPattern() const { return m_hostPattern; }
    void setHostPattern(const QString& pattern) { m_hostPattern = pattern; }
    double minDuration() const { return m_minDuration; }
    void setMinDuration(double seconds) { m_minDuration = seconds; }
    double maxDuration() const { return m_maxDuration; }
    void setMaxDuration(double seconds) { m_maxDuration = seconds; }
    qint64 minSize() const { return m_minSize; }
    void setMinSize(qint64 bytes) { m_minSize = bytes; }
    qint64 maxSize() const { return m_maxSize; }
    void setMaxSize(qint64 bytes) { m_maxSize = bytes; }
    bool onlyMitMIntercepted() const { return m_onlyMitMIntercepted; }
    void setOnlyMitMIntercepted(bool on) { m_onlyMitMIntercepted = on; }
    bool onlyModified() const { return m_onlyModified; }
    void setOnlyModified(bool on) { m_onlyModified = on; }
    bool onlyWithResponse() const { return m_onlyWithResponse; }
    void setOnlyWithResponse(bool on) { m_onlyWithResponse = on; }

private:
    bool matchesMethod(const ZVTunnelInfo& info) const;
    bool matchesStatusCode(const ZVTunnelInfo& info) const;
    bool matchesTrafficStatus(const ZVTunnelInfo& info) const;
    bool matchesSearchText(const ZVTunnelInfo& info) const;
    bool matchesContentType(const ZVTunnelInfo& info) const;

    quint64 m_methods = 0;
    quint64 m_statusCodes = 0;
    quint64 m_trafficStatuses = 0;
    quint64 m_contentTypes = 0;
    QString m_hostPattern;
    double m_minDuration = 0;
    double m_maxDuration = 0;
    qint64 m_minSize = 0;
    qint64 m_maxSize = 0;
    bool m_onlyMitMIntercepted = false;
    bool m_onlyModified = false;
    bool m_onlyWithResponse = false;
};
