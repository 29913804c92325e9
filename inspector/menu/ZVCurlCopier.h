#pragma once

#include "engine/model/ZVTunnelInfo.h"

#include <QString>

// Puts a connection's curl command on the clipboard. A request with a body first has its body
// gathered (from the board's store or the engine, up to the loader's 10 s a request), so copies
// may complete out of order: only the latest copy asked for writes, and an earlier one that
// completes afterwards is dropped. The clipboard is the desktop's, so "latest" spans every board.
// Main thread.
namespace ZVCurlCopier {

void copyCurlCommand(const QString& idString, const ZVTunnelInfoPtr& tunnel);
// Copies whose body is still loading, latest or not.
int pendingCopies();

} // namespace ZVCurlCopier
