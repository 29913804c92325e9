#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The window-modal "Connecting..." sheet: the text, a running progress bar and "Close". Only the
// button reports (closeChosen); Escape does not dismiss it, and the board ends it itself when the
// attempt completes or fails.
class ZVConnectingSheet : public QDialog {
    Q_OBJECT
public:
    explicit ZVConnectingSheet(QWidget* parent);

    QPushButton* closeButton() const { return m_close; }
    QString text() const;
    // Ends the sheet without a report.
    void dismiss();

signals:
    void closeChosen();

public slots:
    void reject() override;

private:
    QLabel* m_label = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_close = nullptr;
};
