#pragma once

#include "board/ZVBoardScreen.h"
#include "platform/NotificationCenter.h"
#include "rules/ZVFormatHelpPopover.h"

#include <QList>
#include <QPointer>

class QButtonGroup;
class QLabel;
class QToolButton;
class ZVFillView;
class ZVMitMPanelViewController;

// The board window's MitM tab: a segment per rule family above the family's panel, a note that
// these rules change only the running engine (a warning for 30 s after this board's engine
// dropped the rules added in this run), and below the panel the add and remove buttons and the
// "Rule Format" help. The tab sends nothing itself; its panels do.
//
// The five panels are made once, with the tab, in segment order; switching families swaps which
// panel the container shows. Main thread only.
class ZVMitMToolsViewController : public ZVBoardScreen {
    Q_OBJECT
public:
    static constexpr int kFamilyCount = 5;

    explicit ZVMitMToolsViewController(QWidget* parent = nullptr);
    ~ZVMitMToolsViewController() override;

    void setIdString(const QString& idString) override;
    void viewWillAppear() override;
    void refreshCurrentTab() override;

    // Picks a family's segment, as a click on it does.
    void selectFamily(int segment);
    int selectedSegment() const;
    // "mitm", "header", "body", "mock" or "url"; "mitm" for no valid segment.
    QString selectedFamily() const;
    ZVMitMPanelViewController* currentPanel() const;
    ZVMitMPanelViewController* panel(int segment) const { return m_panels.value(segment); }

    QToolButton* addButton() const { return m_addButton; }
    QToolButton* removeButton() const { return m_removeButton; }
    QToolButton* helpButton() const { return m_helpButton; }
    ZVFormatHelpPopover* helpPopover() const { return m_helpPopover; }
    QWidget* containerView() const { return m_containerView; }
    QLabel* noteLabel() const { return m_noteLabel; }
    bool isShowingWarning() const { return m_warning; }

    void showFormatHelp();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildTabControl(QLayout* into);
    void buildNote(QLayout* into);
    void buildEditBar(QLayout* into);
    void makePanels();
    void propagateIdString();
    void selectTab();
    void updateBar();
    void showStandardNote();
    void showWarningNote();
    void runtimeRulesCleared(const zd::Notification& notification);
    void closeHelpPopover();

    QButtonGroup* m_tabControl = nullptr;
    QWidget* m_containerView = nullptr;
    ZVFillView* m_noteView = nullptr;
    QLabel* m_noteIcon = nullptr;
    QLabel* m_noteLabel = nullptr;
    QToolButton* m_addButton = nullptr;
    QToolButton* m_removeButton = nullptr;
    QToolButton* m_helpButton = nullptr;
    QPointer<ZVFormatHelpPopover> m_helpPopover;
    // Set when a click on the help button closed the popover, so that the same click does not
    // open it again.
    bool m_helpClosedByButton = false;
    QList<ZVMitMPanelViewController*> m_panels;
    QPointer<ZVMitMPanelViewController> m_shownPanel;
    bool m_warning = false;
    // Each warning restarts the 30 s; a timer of an earlier warning finds its number stale.
    quint64 m_noteGeneration = 0;
    zd::ObserverToken m_clearedObserver;
};
