/*
 * Tests a connection record against the filter's criteria. matchesTunnel checks each set criterion
 * in turn and rejects the record at the first one that fails. Unset criteria are skipped: zero
 * masks, an empty pattern, bounds of 0 or below, and false flags. Within one mask the bits are
 * alternatives, so one matching bit is enough.
 */
#include "engine/model/ZVTunnelFilter.h"

#include "engine/model/ZVTunnelInfo.h"

#include <limits>

namespace {

struct MethodBit {
    QLatin1String name;
    quint64 bit;
};

// Maps each method bit to the exact, case-sensitive name that matchesMethod compares against.
constexpr MethodBit kMethodBits[] = {
    {QLatin1String("GET"), ZVTunnelFilter::kMethodGET},
    {QLatin1String("POST"), ZVTunnelFilter::kMethodPOST},
    {QLatin1String("PUT"), ZVTunnelFilter::kMethodPUT},
    {QLatin1String("DELETE"), ZVTunnelFilter::kMethodDELETE},
    {QLatin1String("PATCH"), ZVTunnelFilter::kMethodPATCH},
    {QLatin1String("HEAD"), ZVTunnelFilter::kMethodHEAD},
    {QLatin1String("OPTIONS"), ZVTunnelFilter::kMethodOPTIONS},
    {QLatin1String("CONNECT"), ZVTunnelFilter::kMethodCONNECT},
};

} // namespace

void ZVTunnelFilter::reset() {
    // These values are the ones isDefault tests for, so both methods must cover the same fields.
    m_methods = m_statusCodes = m_trafficStatuses = m_contentTypes = 0;
    m_hostPattern = QString();
    m_minDuration = m_maxDuration = 0.0;
    m_minSize = m_maxSize = 0;
    m_onlyMitMIntercepted = m_onlyModified = m_onlyWithResponse = false;
}

bool ZVTunnelFilter::isDefault() const {
    // A NaN bound compares unequal to 0 and so counts as set.
    return m_methods == 0 && m_statusCodes == 0 && m_trafficStatuses == 0 &&
           m_contentTypes == 0 && m_hostPattern.isEmpty() && m_minDuration == 0.0 &&
           m_maxDuration == 0.0 && m_minSize == 0 && m_maxSize == 0 && !m_onlyMitMIntercepted &&
           !m_onlyModified && !m_onlyWithResponse;
}

QString ZVTunnelFilter::extractContentTypeFromInfo(const ZVTunnelInfo& info) {
    return info.responseContentType();
}

bool ZVTunnelFilter::matchesMethod(const ZVTunnelInfo& info) const {
    const QString& httpMethod = info.httpMethod();
    // A non-null httpMethod is used even when it is empty; only a null one falls back to method().
    const QString method = httpMethod.isNull() ? info.method() : httpMethod;
    for (const MethodBit& entry : kMethodBits) {
        if ((m_methods & entry.bit) && method == entry.name)
            return true;
    }
    // CONNECT also keeps records whose method reads "HTTPS".
    return (m_methods & kMethodCONNECT) && method == QLatin1String("HTTPS");
}

bool ZVTunnelFilter::matchesStatusCode(const ZVTunnelInfo& info) const {
    const qint64 code = info.code();
    if (code < 100 || code > 599)
        return false;
    // The hundreds digit picks the bit: 404 gives 404/100-1 = 3, which is bit 8, kStatus4xx. Codes
    // outside 100-599 never match.
    const quint64 bit = quint64(1) << (code / 100 - 1);
    return (m_statusCodes & bit) != 0;
}

bool ZVTunnelFilter::matchesTrafficStatus(const ZVTunnelInfo& info) const {
    switch (info.status()) {
    case ZVTunnelStatus::Active: return m_trafficStatuses & kTrafficActive;
    case ZVTunnelStatus::Completed: return m_trafficStatuses & kTrafficCompleted;
    case ZVTunnelStatus::Suspend: return m_trafficStatuses & kTrafficSuspend;
    }
    // A status value outside the three enumerators matches no bit.
    return false;
}

bool ZVTunnelFilter::matchesSearchText(const ZVTunnelInfo& info) const {
    // A case-insensitive substring test over several of the record's texts. Empty texts never hit,
    // and one hit is enough to keep the record.
    auto hit = [this](const QString& text) {
        return !text.isEmpty() && text.contains(m_hostPattern, Qt::CaseInsensitive);
    };
    return hit(info.host()) || hit(info.serverString()) || hit(info.processName()) ||
           hit(info.bundleIdentifier()) || hit(info.policyName()) || hit(info.ruleInfo()) ||
           hit(info.method());
}

bool ZVTunnelFilter::matchesContentType(const ZVTunnelInfo& info) const {
    const QString& type = info.responseContentType();
    // A response without a content type counts only as binary.
    if (type.isEmpty())
        return m_contentTypes & kContentBinary;
    // A type containing "html" is kept out of XML, so application/xhtml+xml matches HTML but not
    // XML.
    const bool html = type.contains(QLatin1String("html"));
    if ((m_contentTypes & kContentJSON) && type.contains(QLatin1String("json")))
        return true;
    if ((m_contentTypes & kContentHTML) && html)
        return true;
    if ((m_contentTypes & kContentXML) && !html && type.contains(QLatin1String("xml")))
        return true;
    // "contains" already covers a type beginning with the word.
    if ((m_contentTypes & kContentImage) && type.contains(QLatin1String("image")))
        return true;
    if ((m_contentTypes & kContentText) && type.contains(QLatin1String("text")))
        return true;
    return false;
}

bool ZVTunnelFilter::matchesTunnel(const ZVTunnelInfo& info) const {
    if (m_methods != 0 && !matchesMethod(info))
        return false;
    if (m_statusCodes != 0 && !matchesStatusCode(info))
        return false;
    if (m_trafficStatuses != 0 && !matchesTrafficStatus(info))
        return false;
    if (!m_hostPattern.isEmpty() && !matchesSearchText(info))
        return false;
    // Each bound applies only when positive. For example, min 1 with max 0 keeps every record
    // lasting at least 1 second.
    if (m_minDuration > 0 || m_maxDuration > 0) {
        const double duration = info.duration();
        if (m_minDuration > 0 && m_minDuration > duration)
            return false;
        if (m_maxDuration > 0 && m_maxDuration < duration)
            return false;
    }
    qint64 size = 0;
    // rx + tx saturates instead of wrapping: it goes to the maximum when rx is positive, else to
    // the minimum. A huge sum therefore still fails a max bound.
    if (__builtin_add_overflow(info.rx(), info.tx(), &size))
        size = info.rx() > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    if (m_minSize > 0 && size < m_minSize)
        return false;
    if (m_maxSize > 0 && size > m_maxSize)
        return false;
    if (m_onlyMitMIntercepted && !info.isMitMIntercepted())
        return false;
    if (m_onlyModified && !info.isHeaderModified() && !info.isBodyModified())
        return false;
    // A code of 0 or below counts as no response.
    if (m_onlyWithResponse && info.code() <= 0)
        return false;
    if (m_contentTypes != 0 && !matchesContentType(info))
        return false;
    return true;
}
