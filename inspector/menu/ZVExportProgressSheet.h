#pragma once

#include <QDialog>

class QProgressBar;

// The sheet that shows how far an export's gathering of bodies has come: a message, an
// informative line, a determinate bar of 240 x 20 and one button that cancels (rejects the
// sheet). Window-modal on its parent's window. Main thread.
class ZVExportProgressSheet : public QDialog {
    Q_OBJECT
public:
    ZVExportProgressSheet(QWidget* parent, const QString& message, const QString& informative,
                          const QString& cancelTitle);

    // 0 to 1.
    void setProgress(double fraction);
    double progress() const;

private:
    QProgressBar* m_bar = nullptr;
};
