/*
 * Shows a rule family's format text in a popup frame, with a bold title over a word-wrapped,
 * mouse-selectable label fixed at 420 px. showFor measures the frame and places it centred above
 * an anchor widget, or below the anchor when the screen's available area has no room above.
 * hideEvent emits closed on every hide, and the frame deletes itself once it is closed.
 */
#include "rules/ZVFormatHelpPopover.h"

#include "engine/localization/ZVLocalization.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

ZVFormatHelpPopover::ZVFormatHelpPopover(const QString& formatHelp, QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    // With Qt::Popup, a click outside closes the frame, and this attribute then deletes it, so a
    // holder should act on closed() rather than keep using the pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(6);
    auto* title = new QLabel(ZVLocalization::stringForKey(QStringLiteral("board.rule_format"),
                                                          QStringLiteral("Rule Format")), this);
    // Plain text, so the quotes and bars in format strings are never taken for rich-text markup.
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(13);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    m_text = new QLabel(formatHelp, this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Selectable for copying with the mouse, but the label never takes keyboard focus.
    m_text->setFocusPolicy(Qt::NoFocus);
    QFont textFont = m_text->font();
    textFont.setPixelSize(11);
    m_text->setFont(textFont);
    // The fixed width lets word wrap settle the label's height, which adjustSize then uses for the
    // frame.
    m_text->setFixedWidth(420);
    layout->addWidget(m_text);
    adjustSize();
}

QString ZVFormatHelpPopover::formatText() const
{
    return m_text->text();
}

void ZVFormatHelpPopover::showFor(QWidget* anchor)
{
    // Measured again so that width() and height() are current before they place the frame.
    adjustSize();
    const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    // Example: an anchor whose top centre is at global (300, 500) and a 448 by 120 frame give a
    // top-left corner of (76, 380).
    QPoint at(top.x() - width() / 2, top.y() - height());
    const QScreen* screen = anchor->screen();
    if (screen && at.y() < screen->availableGeometry().top())
        at.setY(anchor->mapToGlobal(QPoint(0, anchor->height())).y());
    if (screen)
        at.setX(std::max(screen->availableGeometry().left(), at.x()));
    move(at);
    show();
}

void ZVFormatHelpPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Emitted on every hide, including the click-outside close.
    emit closed();
}
