#pragma once

#include "platform/NotificationCenter.h"
#include "rules/ZVMitMPanelViewController.h"

#include <QList>

// The decrypted hosts panel (family "mitm"): the engine's host patterns in one editable "Host
// Pattern" column, an add sheet, removal of the selected pattern and an in-place edit.
//
// Patterns are trimmed of blanks and tabs and otherwise sent as typed. An in-place edit adds the
// new pattern first and removes the old one only once a host list showing the new one has
// arrived, so a refused or lost addition never costs the rule it was to replace; an edit that
// leaves the pattern empty or unchanged sends nothing. Main thread only.
class ZVMitMRulesViewController : public ZVMitMPanelViewController {
    Q_OBJECT
public:
    explicit ZVMitMRulesViewController(QWidget* parent = nullptr);
    ~ZVMitMRulesViewController() override;

    void refreshRules() override;
    void showAddDialog() override;
    void removeRule() override;
    QString formatHelp() const override;

    // An in-place edit of the pattern `original` into `typed`, as the cell commits it.
    void commitEdit(const QString& original, const QString& typed);
    // Edits whose new pattern was added and whose old one waits for the engine's list.
    int pendingEditCount() const { return int(m_pendingEdits.size()); }

protected:
    void sheetAddAction() override;

private:
    struct PendingEdit {
        QString oldPattern;
        QString newPattern;
    };

    void rulesRefreshed();
    void serverErrorReceived(const zd::Notification& notification);

    QList<PendingEdit> m_pendingEdits;
    std::vector<zd::ObserverToken> m_observers;
};
