#pragma once

#include "engine/rules/ZVRuleLine.h"
#include "platform/NotificationCenter.h"
#include "rules/ZVMitMPanelViewController.h"

class QLineEdit;
class ZVDataProcesser;

// The common part of the four rewrite families' panels (header, body, mock, URL): the family's
// list copied from the processer at each of its refreshed notifications, refreshing and removal by
// rule id while connected, and the add sheet's outcome. The processer asks for the list again
// after the engine takes a change, so the table follows the engine only through that
// notification. Main thread only.
class ZVRewriteRulesPanel : public ZVMitMPanelViewController {
    Q_OBJECT
public:
    // The processer's operations and notification of one family.
    struct Family {
        QString refreshed;
        void (ZVDataProcesser::*refresh)();
        void (ZVDataProcesser::*add)(const QString&);
        void (ZVDataProcesser::*remove)(qint64);
        const QJsonArray& (ZVDataProcesser::*list)() const;
    };

    ~ZVRewriteRulesPanel() override;

    void refreshRules() override;
    // The selected rule goes by its "id"; an element without a numeric id is left alone.
    void removeRule() override;

protected:
    ZVRewriteRulesPanel(const Family& family, ZVRuleTableModel* model, QWidget* parent);

    // The add sheet's answer: a built line is sent when connected (dropped otherwise) and the sheet
    // closes; a refused one sounds the alert, puts the focus in the field at fault (the sheet's
    // child named after it), shows why under the fields and keeps the sheet open as typed.
    void submit(const ZVRuleBuild& built);
    // A new add sheet of a fixed size, its title at the top and `gap` px below it.
    ZVRuleSheet* newSheet(const QString& title, QSize size, int gap);
    // The URL regex field of a sheet under its label, 10 px above what follows.
    static QLineEdit* addURLField(ZVRuleSheet* sheet, const QString& placeholder);
    // The text of the presented sheet's field of that name; empty without one.
    QString sheetText(const QString& name) const;
    // The chosen item of the presented sheet's pop-up of that name; 0 without one.
    int sheetChoice(const QString& name) const;

private:
    void rulesRefreshed();

    Family m_family;
    zd::ObserverToken m_observer;
};
