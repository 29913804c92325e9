#pragma once

#include "engine/model/ZVTunnelInfo.h"

#include <QList>

namespace zd::model {

// Lets go of `records` on the global utility queue when there are many: freeing thousands of
// records with their texts takes a while, and the main thread need not wait for it. Whoever
// still holds some keeps them alive as usual, so a list that may hold the last references hands
// them over here instead of dropping them.
void releaseOffMain(QList<ZVTunnelInfoPtr> records);

} // namespace zd::model
