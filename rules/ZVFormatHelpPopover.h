#pragma once

#include <QFrame>

class QLabel;

// The "Rule Format" popover of the MitM tab: a title and the current family's format text, 420 px
// wide, under the help button. It closes on a click outside it, as a transient popover does.
// Main thread only.
class ZVFormatHelpPopover : public QFrame {
    Q_OBJECT
public:
    explicit ZVFormatHelpPopover(const QString& formatHelp, QWidget* parent = nullptr);

    QString formatText() const;
    // Shows the popover above `anchor` (below it where the screen has no room above).
    void showFor(QWidget* anchor);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* m_text = nullptr;
};
