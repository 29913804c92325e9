/*
 * Gives a rule family without an editor a panel with an empty table and no columns.
 */
#include "rules/ZVRuleStandInPanel.h"

namespace {

class EmptyRulesModel : public ZVRuleTableModel {
public:
    EmptyRulesModel() : ZVRuleTableModel({}) {}

protected:
    // With no columns and no rows, every cell is empty.
    QString cellText(const QJsonValue&, const QString&) const override { return QString(); }
};

} // namespace

ZVRuleStandInPanel::ZVRuleStandInPanel(QWidget* parent) : ZVMitMPanelViewController(parent)
{
    loadTableWithColumns(new EmptyRulesModel);
}
