#pragma once

#include <QHBoxLayout>
#include <QPointer>
#include <QWidget>

class QToolButton;

// What a tool strip asks of the split screen holding it. Only collapseDetail is required; the
// others do nothing unless the screen has them.
class ZVBaseToolDelegate {
public:
    virtual ~ZVBaseToolDelegate() = default;
    // Hide the connection details below the list.
    virtual void collapseDetail() = 0;
    // Empty the recorded history.
    virtual void cleanRecord() {}
    // Ask the engine for the list again.
    virtual void reloadTunnels() {}
};

// The strip under a connection list, with the "Close Details" button at its right end. The
// button starts hidden; the split screen shows it while a connection's details are open.
// Subclasses add their own buttons to the left through toolLayout().
class ZVBaseToolViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZVBaseToolViewController(QWidget* parent = nullptr);

    void hideCollapseButton(bool hide);
    // Hides the button, then asks the delegate, if any, to collapse the details.
    void collapseAction();

    ZVBaseToolDelegate* delegate() const;
    // Held weakly: a delegate that is a QObject is forgotten when destroyed.
    void setDelegate(ZVBaseToolDelegate* delegate);

    QToolButton* collapseButton() const { return m_collapseButton; }

protected:
    void changeEvent(QEvent* event) override;
    // Buttons go before the stretch that keeps "Close Details" at the right end.
    QHBoxLayout* toolLayout() const { return m_layout; }

private:
    QHBoxLayout* m_layout = nullptr;
    QToolButton* m_collapseButton = nullptr;
    ZVBaseToolDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
};
