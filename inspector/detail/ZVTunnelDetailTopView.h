#pragma once

#include "engine/model/ZVTunnelInfo.h"
#include "inspector/list/ZVTunnelCellViewModel.h"

#include <QImage>
#include <QWidget>

class QLabel;
class ZVFillView;
class ZVLabel;
class ZVSelectableField;

// The inspector's 60-point top bar: the process icon, the process name and server (both
// selectable), and a pill with the connection's state in its colour (grey until a connection is
// shown). Main thread only.
class ZVTunnelDetailTopView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 60;
    static constexpr int kIconSide = 40;

    explicit ZVTunnelDetailTopView(QWidget* parent = nullptr);

    // Names, server and state of a connection.
    void showTunnel(const ZVTunnelInfo& tunnel);
    void setIcon(const QImage& image);
    void clearIcon();

    QLabel* iconView() const { return m_icon; }
    ZVSelectableField* processNameLabel() const { return m_processName; }
    ZVSelectableField* urlLabel() const { return m_url; }
    ZVLabel* statusLabel() const { return m_status; }
    ZVFillView* statusContainer() const { return m_pill; }
    ZVStatusTint statusTint() const { return m_tint; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutBar();
    void applyTint();

    QLabel* m_icon = nullptr;
    ZVSelectableField* m_processName = nullptr;
    ZVSelectableField* m_url = nullptr;
    ZVFillView* m_pill = nullptr;
    ZVLabel* m_status = nullptr;
    ZVStatusTint m_tint = ZVStatusTint::Secondary;
};
