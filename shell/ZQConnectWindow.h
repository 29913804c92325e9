#pragma once

#include <QWidget>

class QPushButton;

// The connect window, where the user picks the engine a new board shows. For now it offers the
// engine on this computer only; "Connect" asks the application delegate for the local board
// (through localBoardRequested) and then closes the window, so that its closing never quits.
// "Cancel" closes it; with no board open that quits the program (the delegate's close policy).
class ZQConnectWindow : public QWidget {
    Q_OBJECT
public:
    explicit ZQConnectWindow(QWidget* parent = nullptr);

    static QSize contentSize() { return QSize(560, 500); }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* cancelButton() const { return m_cancel; }

public slots:
    void connectAction();
    void cancelAction();

signals:
    // Emitted before the window closes itself; the receiver creates or presents the board.
    void localBoardRequested();
    void windowWillClose();

protected:
    // Reports the close once; the delegate releases the window on it.
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_willCloseSent = false;
    QPushButton* m_connect = nullptr;
    QPushButton* m_cancel = nullptr;
};
