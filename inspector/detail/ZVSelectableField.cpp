#include "inspector/detail/ZVSelectableField.h"

#include "engine/util/ZVClipboard.h"
#include "engine/util/ZVUtils.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

bool sameTraffic(const std::optional<ZVTrafficText>& a, const std::optional<ZVTrafficText>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    return a->number == b->number && a->unit == b->unit && a->numberFont == b->numberFont
           && a->unitFont == b->unitFont;
}

} // namespace

ZVSelectableField::ZVSelectableField(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Clear background: the field sits on panels and bars of its own colour.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    setAutoFillBackground(false);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMaxLength(kHeldCharacters);
}

bool ZVSelectableField::setValue(const QString& text)
{
    return store(text, std::nullopt);
}

bool ZVSelectableField::setTrafficValue(const ZVTrafficText& value)
{
    return store(value.text(), value);
}

bool ZVSelectableField::store(const QString& text, const std::optional<ZVTrafficText>& traffic)
{
    // Compared with what was given, not with what the field holds: a line edit keeps at most
    // maxLength() characters, so a longer value would never compare equal and every refill would
    // write it again, dropping the user's selection.
    if (text == m_value && sameTraffic(traffic, m_traffic))
        return false;
    m_value = text;
    m_traffic = traffic;
    const QString shown = ZVUtils::withoutBidiControls(text);
    m_cut = shown.size() > maxLength();
    setText(shown);
    setCursorPosition(0);
    ++m_writes;
    update();
    return true;
}

QString ZVSelectableField::selectedValue() const
{
    if (!hasSelectedText())
        return QString();
    const qsizetype start = selectionStart();
    const qsizetype end = selectionEnd();
    // Shown position k lies just after the k-th character kept from the value.
    qsizetype rawStart = 0;
    qsizetype rawEnd = m_value.size();
    const bool toValueEnd = end >= text().size();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_value.size(); ++i) {
        if (ZVUtils::isBidiControl(m_value.at(i)))
            continue;
        ++kept;
        if (kept == start)
            rawStart = i + 1;
        if (kept == end && !toValueEnd) {
            rawEnd = i + 1;
            break;
        }
    }
    return m_value.mid(rawStart, rawEnd - rawStart);
}

void ZVSelectableField::copyValue() const
{
    if (hasSelectedText())
        ZVClipboard::shared()->setText(selectedValue());
}

void ZVSelectableField::offerSelectedValue() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(selectedValue(), QClipboard::Selection);
}

void ZVSelectableField::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copyValue();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    offerSelectedValue();
}

void ZVSelectableField::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    offerSelectedValue();
}

void ZVSelectableField::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    // The standard menu's Copy copies the text the line edit holds; it is known by its title,
    // which the menu writes as its own translation followed by a tab and the key.
    const QString copyTitle = QLineEdit::tr("&Copy");
    for (QAction* action : menu->actions()) {
        if (action->text().section(u'\t', 0, 0) != copyTitle)
            continue;
        disconnect(action, &QAction::triggered, this, nullptr);
        connect(action, &QAction::triggered, this, [this] { copyValue(); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QRect ZVSelectableField::textArea() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    r = r.marginsRemoved(textMargins());
    return r.adjusted(kTextInset, 0, -kTextInset, 0);
}

QString ZVSelectableField::displayedText() const
{
    // One line: a line break in engine text must not show as a second line.
    QString line = text();
    line.replace(u'\n', u' ');
    // Even where the part held fits, the reader must see that the value goes on.
    if (m_cut)
        line += QChar(0x2026);
    return fontMetrics().elidedText(line, Qt::ElideRight, textArea().width());
}

int ZVSelectableField::contentWidth() const
{
    if (m_traffic) {
        return QFontMetrics(m_traffic->numberFont).horizontalAdvance(m_traffic->number)
               + QFontMetrics(m_traffic->unitFont).horizontalAdvance(m_traffic->unit) + 2 * kTextInset;
    }
    return fontMetrics().horizontalAdvance(text()) + 2 * kTextInset;
}

QSize ZVSelectableField::sizeHint() const
{
    return QSize(contentWidth(), fontMetrics().height() + 2);
}

QSize ZVSelectableField::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height() + 2);
}

void ZVSelectableField::paintEvent(QPaintEvent* event)
{
    if (hasSelectedText()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = textArea();
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const QFontMetrics metrics = fontMetrics();
    // The line's top as QLineEdit places it, so the text does not move when a selection starts.
    const int top = area.y() + (area.height() - metrics.height() + 1) / 2;
    if (m_traffic) {
        const QFontMetrics numberMetrics(m_traffic->numberFont);
        const QFontMetrics unitMetrics(m_traffic->unitFont);
        const int numberWidth = numberMetrics.horizontalAdvance(m_traffic->number);
        if (numberWidth + unitMetrics.horizontalAdvance(m_traffic->unit) <= area.width()) {
            const int baseline = top + metrics.ascent();
            painter.setFont(m_traffic->numberFont);
            painter.drawText(QPoint(area.x(), baseline), m_traffic->number);
            painter.setFont(m_traffic->unitFont);
            painter.drawText(QPoint(area.x() + numberWidth, baseline), m_traffic->unit);
            return;
        }
    }
    painter.setFont(font());
    painter.drawText(QRect(area.x(), top, area.width(), metrics.height()),
                     int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine), displayedText());
}
