#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

// The small floating notice near the top of a board window that shows an engine's error message.
// It fades in, stays for a time that grows with the message, holds while the pointer rests on it,
// fades out, and is dismissed by a click. The message is plain text: an engine could send markup.
//
// Every show and every dismissal raises the generation; a fade-out ends in hiding only when
// nothing came after it, so a message arriving during the fade keeps the banner. While not
// showing (hidden or fading out) clicks pass through to the views beneath.
class ZVErrorBannerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeInMs = 180;
    static constexpr int kFadeOutMs = 250;
    static constexpr double kPointerLeaveDelay = 2.0;

    explicit ZVErrorBannerView(QWidget* parent = nullptr);

    void showMessage(const QString& message);
    void dismiss();
    // Dismisses unless the pointer rests on the banner.
    void autoDismiss();
    // Replaces any pending autoDismiss by one after the delay.
    void scheduleDismissAfter(double seconds);
    // Seconds a message stays: 2 + 0.06 per UTF-16 unit, within 5 to 10.
    static double visibleDurationForMessage(const QString& message);
    // The text width available to a message in the current host.
    double textWidthBudget() const;
    void sizeToMessage();

    bool showing() const { return m_showing; }
    bool pointerInside() const { return m_pointerInside; }
    quint64 generation() const { return m_generation; }
    double alpha() const;
    QString message() const { return m_message; }
    QLabel* messageLabel() const { return m_messageLabel; }
    // The text the label draws: at most three lines, the last one cut with an ellipsis.
    QString displayedText() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildSubviews();
    void updateMouseTransparency();
    void animateAlpha(double to, int milliseconds, quint64 hideAtGeneration);
    void cancelPendingDismiss() { ++m_dismissTicket; }

    QWidget* m_iconView = nullptr;
    QLabel* m_messageLabel = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPointer<QPropertyAnimation> m_animation;
    QString m_message;
    bool m_showing = false;
    bool m_pointerInside = false;
    quint64 m_generation = 0;
    quint64 m_dismissTicket = 0;
};
