#pragma once

#include "engine/model/ZVTunnelInfo.h"

// What the connection table tells the screen that holds it (the split of table and inspector).
// The holder must be a QObject as well: the table keeps it weakly.
class ZVBaseTunnelListDelegate {
public:
    virtual ~ZVBaseTunnelListDelegate() = default;
    // A connection was newly selected: show its details.
    virtual void openDetailFor(const ZVTunnelInfoPtr& tunnel) = 0;
    // The inspected connection is selected again, possibly as a newer record.
    virtual void updateDetailFor(const ZVTunnelInfoPtr& tunnel) = 0;
    // Nothing (or nothing that still exists) is inspected: hide the details and clear the
    // table's selection.
    virtual void collapseDetail() = 0;
};
