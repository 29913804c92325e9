#pragma once

#include "board/ZVBaseToolViewController.h"

class QPushButton;

// The tool strip under the Active screen's connection list: "Reload" at its left end.
class ZVCurTunToolViewController : public ZVBaseToolViewController {
    Q_OBJECT
public:
    explicit ZVCurTunToolViewController(QWidget* parent = nullptr);

    // Asks the delegate for the current connections, then logs "tunnels_reloaded" (scope
    // "current"), with or without a delegate.
    void reloadAction();

    QPushButton* reloadButton() const { return m_reloadButton; }

private:
    QPushButton* m_reloadButton = nullptr;
};

// The tool strip under the Recent screen's connection list: "Clean", then "Reload".
class ZVRecTunToolViewController : public ZVBaseToolViewController {
    Q_OBJECT
public:
    explicit ZVRecTunToolViewController(QWidget* parent = nullptr);

    // Asks the delegate for new history, then logs "tunnels_reloaded" (scope "recent").
    void reloadAction();
    // Asks the delegate to empty the history, then logs "traffic_history_cleared".
    void cleanAction();

    QPushButton* cleanButton() const { return m_cleanButton; }
    QPushButton* reloadButton() const { return m_reloadButton; }

private:
    QPushButton* m_cleanButton = nullptr;
    QPushButton* m_reloadButton = nullptr;
};
