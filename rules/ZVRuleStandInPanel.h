#pragma once

#include "rules/ZVMitMPanelViewController.h"

// The panel of a rule family whose editor is not part of the program yet: an empty table, and
// the base's operations, which do nothing. Main thread only.
class ZVRuleStandInPanel : public ZVMitMPanelViewController {
    Q_OBJECT
public:
    explicit ZVRuleStandInPanel(QWidget* parent = nullptr);
};
