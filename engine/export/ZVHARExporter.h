#pragma once

#include "engine/export/ZVCapturedBodies.h"
#include "engine/export/ZVHeaderBlock.h"
#include "engine/model/ZVTunnelInfo.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// HAR 1.2 documents and curl command lines from captured connections. Stateless: every operation
// is a pure function of its arguments, safe to run on any thread, so a large export can run off
// the main thread while the caller keeps the records and bodies alive and unchanged.
class ZVHARExporter {
public:
    // The body limits of a HAR export, handed to the captured-body loader.
    static constexpr quint64 maximumBodyLength() { return 524288; }
    static constexpr quint64 maximumTotalBodyLength() { return 67108864; }

    // Writes the HAR document of `tunnels` to `path`, replacing any file there only once the whole
    // document is written. Returns a null error on success; on failure the earlier file stays.
    static zd::Error exportTunnels(const QList<ZVTunnelInfoPtr>& tunnels, const ZVCapturedBodies& bodies,
                                   const QString& path);

    // The whole document: {"log": {"version", "creator", "entries"[, "comment"]}}.
    static QJsonObject harFromTunnelInfos(const QList<ZVTunnelInfoPtr>& tunnels,
                                          const ZVCapturedBodies& bodies);
    // One entry; absent for a record without a request header block.
    static std::optional<QJsonObject> harEntryFromTunnelInfo(const ZVTunnelInfo& info,
                                                             const ZVCapturedBodyPair* bodies);

    // Sets the outputs that are passed and returns true, or returns false and leaves them alone
    // when the record has no request header block.
    static bool requestMethod(QString* method, QString* url, const ZVTunnelInfo& info);
    static QList<ZVHeaderEntry> headersFromBlock(const QString& block,
                                                 std::optional<QString>* startLine = nullptr);
    static QJsonArray headerArray(const QList<ZVHeaderEntry>& headers);
    // ISO 8601 in UTC with milliseconds ("2023-11-14T22:13:20.000Z"); "" for an invalid date.
    static QString iso8601StringFromDate(const QDateTime& date);
    // Data: its length; a left-out body: its length; absent: -1.
    static qint64 bodySizeForBody(const std::optional<ZVCapturedBody>& body);
    // A HAR content object; `comment` receives the omission note of a left-out body.
    static QJsonObject contentForBody(const std::optional<ZVCapturedBody>& body,
                                      const std::optional<QString>& mimeType, QString* comment = nullptr);
    static QJsonArray cookiesFromHeaders(const QList<ZVHeaderEntry>& headers);
    static QJsonArray queryParamsFromURL(const std::optional<QString>& url);
    static QString statusTextForCode(qint64 code);

    // curl command line of the request, every captured argument shell-quoted.
    static bool curlCommandNeedsBodyOfTunnelInfo(const ZVTunnelInfo& info);
    static QString curlCommandForTunnelInfo(const ZVTunnelInfo& info,
                                            const std::optional<QByteArray>& body);

    // The bytes as UTF-8 text, or absent when they are not valid UTF-8 (a leading byte-order mark
    // is kept as text, so the text gives back the very bytes).
    static std::optional<QString> utf8Text(const QByteArray& bytes);

    static const QString kErrorDomain;  // "ZVExportErrorDomain"

private:
    static QJsonObject requestObject(const ZVTunnelInfo& info, const ZVCapturedBodyPair* bodies,
                                     QString* comment);
    static QJsonObject responseObject(const ZVTunnelInfo& info, const ZVCapturedBodyPair* bodies,
                                      QString* comment);
};
