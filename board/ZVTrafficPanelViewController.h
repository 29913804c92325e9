#pragma once

#include "board/ZVBoardScreen.h"
#include "board/ZVTrafficSpeeds.h"
#include "engine/model/ZVTrafficInfo.h"
#include "platform/NotificationCenter.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QTableView;
class QToolButton;
class QVariantAnimation;
class ZVDataProcesser;
class ZVFillView;
class ZVLabel;
class ZVTrafficPanelView;
class ZVTrafficPolicyModel;

// The strip along the bottom of a board window. Collapsed it is one 44 px row: the "Down" and
// "Up" speed chips with the chevron that opens the drawer, and the "Traffic Capture" and "MitM"
// switches with the count of decrypted-host rules. Open, a 256 px drawer above the row shows each
// routing policy's speed and the speed chart. It reads its board's processer (looked up by the
// id string each time) and sends the switches' changes through it.
//
// Speeds are differences between consecutive traffic snapshots. An update that brings no new
// snapshot (another board's, or the configuration reply) keeps the last speeds, and a snapshot
// after a break reads 0 rather than the break's whole traffic. A switch change the engine will
// not answer (not connected) or refuses (an error reply) snaps back to the engine's state.
class ZVTrafficPanelViewController : public ZVTrafficPanelScreen {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kDrawerHeight = 256;
    static constexpr int kExpandedHeight = kRowHeight + kDrawerHeight;
    static constexpr int kAnimationMilliseconds = 250;

    explicit ZVTrafficPanelViewController(QWidget* parent = nullptr);
    ~ZVTrafficPanelViewController() override;

    // Shows the board's switches and rule count at once.
    void setIdString(const QString& idString) override;

    bool expanded() const { return m_expanded; }
    void collapseIfNeeded() override;
    void toggleExpand();

    // Reacts to kZQTrafficInfoUpdated: the policy speeds, the chips, the open drawer.
    void trafficUpdated();
    // The switches and the rule count from the engine's last reported state.
    void syncSwitches();

    // For the board window's tests and its own.
    QWidget* rowView() const { return m_rowView; }
    QWidget* readoutView() const { return m_readoutView; }
    QWidget* drawerView() const { return m_drawerView; }
    QLabel* rxLabel() const;
    QLabel* txLabel() const;
    QToolButton* disclosureButton() const { return m_disclosureButton; }
    QCheckBox* captureSwitch() const { return m_captureSwitch; }
    QCheckBox* mitmSwitch() const { return m_mitmSwitch; }
    QLabel* mitmCountLabel() const;
    QTableView* adapterTable() const { return m_adapterTable; }
    ZVTrafficPolicyModel* policyModel() const { return m_policyModel; }
    int adapterTableHeight() const { return m_adapterTableHeight; }
    ZVTrafficPanelView* chartView() const { return m_chartView; }
    ZVPolicySpeedTable policySpeeds() const { return m_policySpeeds.value_or(ZVPolicySpeedTable()); }
    std::optional<ZVPolicySpeedTable> latestPolicySpeeds() const { return m_latestPolicySpeeds; }
    int barHeight() const { return m_barHeight; }
    bool isAnimating() const { return !m_animation.isNull(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::shared_ptr<ZVDataProcesser> processer() const;
    void buildRow();
    void buildDrawer();
    QWidget* speedChip(const QString& title, const QColor& color, ZVLabel** valueLabel);
    ZVLabel* rowLabel(const QString& text, bool secondary);
    void layoutRow();
    void layoutDrawer();
    void updateChipFills();
    void updateChevron();
    void showDrawerData();
    void setExpanded(bool expanded, bool animated);
    void captureSwitchChanged(bool on);
    void mitmSwitchChanged(bool on);
    void switchChanged(bool on, bool mitm);
    void serverErrorReceived(const zd::Notification& notification);

    bool m_expanded = false;
    int m_barHeight = kRowHeight;
    QWidget* m_rowView = nullptr;
    QWidget* m_readoutView = nullptr;
    QWidget* m_drawerView = nullptr;
    ZVFillView* m_drawerSeparator = nullptr;
    QWidget* m_rxChipView = nullptr;
    QWidget* m_txChipView = nullptr;
    ZVLabel* m_rxLabel = nullptr;
    ZVLabel* m_txLabel = nullptr;
    QToolButton* m_disclosureButton = nullptr;
    QCheckBox* m_captureSwitch = nullptr;
    QCheckBox* m_mitmSwitch = nullptr;
    ZVLabel* m_mitmCountLabel = nullptr;
    ZVLabel* m_mitmLabel = nullptr;
    ZVLabel* m_captureLabel = nullptr;
    QTableView* m_adapterTable = nullptr;
    ZVTrafficPolicyModel* m_policyModel = nullptr;
    int m_adapterTableHeight = 120;
    ZVTrafficPanelView* m_chartView = nullptr;
    ZVTrafficInfoPtr m_prevTrafficInfo;
    std::optional<ZVPolicySpeedTable> m_latestPolicySpeeds;
    std::optional<ZVPolicySpeedTable> m_policySpeeds; // what the table shows; none before the first
    QPointer<QVariantAnimation> m_animation;
    std::vector<zd::ObserverToken> m_observers;
};
