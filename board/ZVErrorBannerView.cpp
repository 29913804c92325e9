/*
 * Shows an error message as a rounded panel holding a painted warning icon and up to three lines
 * of plain text, sized to the message and to the width of the host. An opacity effect, driven by a
 * property animation, fades the panel in and out. The panel is hidden only when a fade-out ends
 * while its generation is still current. Automatic dismissal runs later on the main queue and
 * carries a ticket; each new schedule or cancel raises the ticket, so a stale callback does
 * nothing. Pointer entry cancels the pending dismissal, leaving schedules it again, and a click
 * dismisses at once.
 */
#include "board/ZVErrorBannerView.h"

#include "board/ZVFillView.h"
#include "platform/Clock.h"
#include "platform/Queue.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Horizontal layout, left to right: inset, icon, gap, text, trailing inset. For text 200 wide, the
// panel is 12 + 16 + 8 + 200 + 12 = 248 wide.
constexpr int kIconInset = 12;
constexpr int kBannerIconSize = 16;
constexpr int kIconGap = 8;
constexpr int kTrailingInset = 12;
constexpr int kMaximumLines = 3;
constexpr double kCornerRadius = 8;

// The warning symbol: a red disc with an exclamation mark, drawn so it needs no picture file.
class WarningIcon : public QWidget {
public:
    explicit WarningIcon(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(kBannerIconSize, kBannerIconSize);
        // Hover and clicks reach the banner itself, not the icon.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 59, 48));
        // Inset by half a pixel so the antialiased edge of the disc stays inside the 16 px widget.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setBrush(Qt::white);
        const double cx = width() / 2.0;
        // The bar and the dot are placed at fixed positions, which fit the 16 px icon size.
        p.drawRoundedRect(QRectF(cx - 1, 3.5, 2, 6), 1, 1);
        p.drawEllipse(QPointF(cx, 12), 1.1, 1.1);
    }
};

QFont messageFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

struct TextLines {
    QStringList lines;   // the text of each line as laid out
    double widest = 0;   // the widest line's natural width
    bool cut = false;    // more lines than fit
};

// Word-wrapped lines of the text at the width, at most kMaximumLines of them.
TextLines layoutLines(const QString& text, const QFont& font, double width)
{
    TextLines result;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Each line must be given its width before its text range is known.
        line.setLineWidth(width);
        // The check comes after the next line exists, so a message that wraps to five lines keeps
        // three and sets cut, while one that wraps to exactly three does not.
        if (result.lines.size() == kMaximumLines) {
            result.cut = true;
            break;
        }
        result.lines << text.mid(line.textStart(), line.textLength());
        result.widest = std::max(result.widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return result;
}

} // namespace

ZVErrorBannerView::ZVErrorBannerView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ZVErrorBannerView"));
    buildSubviews();
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    hide();
    updateMouseTransparency();
}

void ZVErrorBannerView::buildSubviews()
{
    m_iconView = new WarningIcon(this);
    m_messageLabel = new QLabel(this);
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setWordWrap(false);
    m_messageLabel->setFont(messageFont());
    m_messageLabel->setForegroundRole(QPalette::WindowText);
    m_messageLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    // The banner takes every click itself.
    m_messageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    sizeToMessage();
}

double ZVErrorBannerView::visibleDurationForMessage(const QString& message)
{
    // Examples: 10 units give 2.6, raised to 5 s; 100 units give 8 s; 200 units give 14, held at
    // 10 s.
    return std::clamp(2.0 + 0.06 * double(message.size()), 5.0, 10.0);
}

double ZVErrorBannerView::textWidthBudget() const
{
    // With no host the budget is 412. A host 1000 wide gives min(460, 960) - 48 = 412, one 300
    // wide gives 212, and one 150 wide gives 62, raised to 80.
    double budget = 412;
    if (const QWidget* host = parentWidget())
        budget = std::min(460.0, double(host->width()) - 40) - 48;
    return std::max(80.0, budget);
}

void ZVErrorBannerView::sizeToMessage()
{
    const QFont font = m_messageLabel->font();
    const double budget = textWidthBudget();
    const TextLines laid = layoutLines(m_message, font, budget);
    // The label is as wide as the widest line, rounded up and never wider than the budget.
    const int textWidth = int(std::min(budget, std::ceil(laid.widest)));
    const QFontMetricsF metrics(font);
    // An empty message lays out no lines, but the label is still one line high.
    const int lineCount = std::max<qsizetype>(1, laid.lines.size());
    const int textHeight = int(std::ceil(lineCount * metrics.lineSpacing()));

    QStringList shown = laid.lines;
    if (laid.cut && !shown.isEmpty()) {
        // The last visible line takes the rest of the message and is cut at its tail.
        qsizetype consumed = 0;
        // Adds up the lengths of every shown line except the last. For shown lines of 40 and 38
        // units plus one more, the rest starts at offset 78.
        for (qsizetype i = 0; i + 1 < shown.size(); ++i)
            consumed += shown.at(i).size();
        // simplified() turns the rest's line breaks and runs of spaces into single spaces, so the
        // elided tail fits on one line.
        const QString rest = m_message.mid(consumed).simplified();
        shown.last() = metrics.elidedText(rest, Qt::ElideRight, textWidth);
    }
    for (QString& line : shown)
        line = line.trimmed();
    m_messageLabel->setText(shown.join(u'\n'));
    m_messageLabel->setFixedSize(textWidth, textHeight);

    // 8 px of padding above and below the text, and never less than 32 px in all.
    const int panelHeight = std::max(32, textHeight + 16);
    const int width = kIconInset + kBannerIconSize + kIconGap + textWidth + kTrailingInset;
    setFixedSize(width, panelHeight);
    m_iconView->move(kIconInset, (panelHeight - kBannerIconSize) / 2);
    m_messageLabel->move(kIconInset + kBannerIconSize + kIconGap, (panelHeight - textHeight) / 2);
}

QString ZVErrorBannerView::displayedText() const
{
    return m_messageLabel->text();
}

double ZVErrorBannerView::alpha() const
{
    return m_opacity->opacity();
}

void ZVErrorBannerView::showMessage(const QString& message)
{
    // An empty message leaves the banner as it is, including any dismissal already pending.
    if (message.isEmpty())
        return;
    m_message = message;
    sizeToMessage();
    setAccessibleName(message);
    // Raising the generation stops a fade-out in progress from hiding the banner when it ends.
    ++m_generation;
    // A fade-out in progress or a hidden banner fades in from its current opacity. A fade-in in
    // progress is restarted from where it is. A banner already fully shown stays as it is.
    if (!(m_showing && alpha() >= 1)) {
        m_showing = true;
        updateMouseTransparency();
        show();
        animateAlpha(1, kFadeInMs, 0);
    }
    // Each new message restarts the timer with its own duration. autoDismiss still holds the
    // banner while the pointer is on it.
    scheduleDismissAfter(visibleDurationForMessage(message));
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void ZVErrorBannerView::dismiss()
{
    // Cancelled even when not showing, so no pending autoDismiss fires after this.
    cancelPendingDismiss();
    if (!m_showing)
        return;
    m_showing = false;
    updateMouseTransparency();
    // The fade-out remembers this generation; any later showMessage or dismiss raises it and keeps
    // the banner from hiding.
    const quint64 generation = ++m_generation;
    animateAlpha(0, kFadeOutMs, generation);
}

void ZVErrorBannerView::autoDismiss()
{
    if (!m_pointerInside)
        dismiss();
}

void ZVErrorBannerView::scheduleDismissAfter(double seconds)
{
    // The pending callback runs only while no later schedule or cancel has raised the ticket.
    const quint64 ticket = ++m_dismissTicket;
    QPointer<ZVErrorBannerView> self(this);
    const auto delay = zd::secondsToDuration(seconds);
    // The QPointer makes the callback do nothing if the banner was deleted before the delay ended.
    zd::Queue::main()->after(delay, [self, ticket] {
        if (self && self->m_dismissTicket == ticket)
            self->autoDismiss();
    });
}

void ZVErrorBannerView::animateAlpha(double to, int milliseconds, quint64 hideAtGeneration)
{
    if (m_animation)
        m_animation->stop(); // deletes it; a stopped fade-out hides nothing
    auto* animation = new QPropertyAnimation(m_opacity, "opacity", this);
    // The time is scaled by zd::timeScale and is at least 1 ms. At a scale of 2, the 180 ms
    // fade-in takes 360 ms.
    animation->setDuration(std::max(1, int(std::lround(milliseconds * zd::timeScale()))));
    // Starts from the current opacity, so an interrupted fade goes on from where it stopped.
    animation->setStartValue(m_opacity->opacity());
    animation->setEndValue(to);
    // A fade-in passes 0 and gets no hide handler.
    if (hideAtGeneration != 0) {
        QPointer<ZVErrorBannerView> self(this);
        connect(animation, &QPropertyAnimation::finished, this, [self, hideAtGeneration] {
            if (self && self->m_generation == hideAtGeneration && !self->m_showing)
                self->hide();
        });
    }
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZVErrorBannerView::updateMouseTransparency()
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_showing);
}

void ZVErrorBannerView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_pointerInside = true;
    // No new dismissal is scheduled until the pointer leaves.
    cancelPendingDismiss();
}

void ZVErrorBannerView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_pointerInside = false;
    // Leaving schedules a dismissal after kPointerLeaveDelay, but only while the banner is
    // showing.
    if (m_showing)
        scheduleDismissAfter(kPointerLeaveDelay);
}

void ZVErrorBannerView::mousePressEvent(QMouseEvent* event)
{
    // Accepted so the click does not also reach the widgets beneath.
    event->accept();
    dismiss();
}

void ZVErrorBannerView::paintEvent(QPaintEvent*)
{
    // A rounded translucent panel with a hairline border, both from the palette so that light
    // and dark themes alike read well.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.94);
    QPainterPath path;
    // Inset by a quarter pixel so the half-pixel border stays inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), kCornerRadius, kCornerRadius);
    p.fillPath(path, fill);
    QPen border(ZVFillView::separatorColor(palette()));
    border.setWidthF(0.5);
    p.setPen(border);
    p.drawPath(path);
}

void ZVErrorBannerView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
    else if (event->type() == QEvent::ParentChange)
        sizeToMessage();
}
