/*
 * Puts a connection's curl command on the clipboard, at once when the request needs no body, or
 * else when an asynchronous body load completes. A shared counter numbers every copy so that only
 * the newest one writes, and a second counter tracks loads that have not yet completed.
 */
#include "inspector/menu/ZVCurlCopier.h"

#include "engine/export/ZVCapturedBodyLoader.h"
#include "engine/export/ZVHARExporter.h"
#include "engine/util/ZVUtils.h"

namespace ZVCurlCopier {

namespace {

quint64 g_latestCopy = 0;
int g_pending = 0;

} // namespace

void copyCurlCommand(const QString& idString, const ZVTunnelInfoPtr& tunnel)
{
    if (!tunnel)
        return;
    const quint64 copy = ++g_latestCopy;
    if (!ZVHARExporter::curlCommandNeedsBodyOfTunnelInfo(*tunnel)) {
        ZVUtils::writeToPasteBoard(ZVHARExporter::curlCommandForTunnelInfo(*tunnel, std::nullopt));
        return;
    }
    // No size limits: the command replays the request as it was sent.
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(idString);
    ++g_pending;
    loader->loadBodiesOfTunnels({tunnel}, true, false, {}, [copy, tunnel](const ZVCapturedBodies& bodies) {
        --g_pending;
        // A copy asked for after this one has raised g_latestCopy, so this stale completion writes
        // nothing, though g_pending has already dropped.
        if (copy != g_latestCopy)
            return;
        std::optional<QByteArray> body;
        const auto found = bodies.constFind(tunnel->id_());
        if (found != bodies.cend())
            if (const QByteArray* bytes = zv_capturedBytes(found->request))
                body = *bytes;
        ZVUtils::writeToPasteBoard(ZVHARExporter::curlCommandForTunnelInfo(*tunnel, body));
    });
}

int pendingCopies()
{
    return g_pending;
}

} // namespace ZVCurlCopier
