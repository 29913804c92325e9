#pragma once

#include "engine/processer/ZVDataProcesser.h"
#include "platform/NotificationCenter.h"
#include "rules/ZVMitMPanelViewController.h"

#include <QPointer>

// The decrypted hosts panel (family "mitm"): the engine's host patterns in one editable "Host
// Pattern" column, an add sheet, removal of the selected pattern and an in-place edit.
//
// Patterns are trimmed of the white space the engine trims and otherwise sent as typed; one with a
// line break, or longer than a field takes, is refused with the reason. An in-place edit adds the
// new pattern first and removes the old one only when the engine's answer to that addition lists
// the new one; when the engine refuses it or lists without it, the old pattern stays and an alert
// tells the user. An edit that leaves the pattern empty or unchanged sends nothing. Main thread
// only.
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
    // Edits whose new pattern was added and whose addition waits for the engine's answer.
    int pendingEditCount() const { return m_pendingEdits; }
    // The alert that tells why an in-place edit changed nothing; null while none is shown.
    QWidget* editAlert() const { return m_editAlert; }

protected:
    void sheetAddAction() override;

private:
    void rulesRefreshed();
    void editAnswered(const QString& oldPattern, const QString& newPattern, ZVDataProcesser::MitMHostAnswer answer,
                      const QJsonArray& hosts);
    void showEditAlert(const QString& text);

    int m_pendingEdits = 0;
    QPointer<QWidget> m_editAlert;
    std::vector<zd::ObserverToken> m_observers;
};
