/*
 * Lays out a titled two-row block. The title label fills the height above a fixed 40-pixel
 * translucent panel, and on that panel each row puts a name label before a selectable value field.
 * Both setTitle overloads write the title and names through setTitleAndNames, which skips
 * unchanged text. They then hand the values to the fields, which skip unchanged values themselves,
 * and run layoutRows again. rowLabelWrites adds the name writes counted here to the fields' own
 * counts. The panel colour follows the palette's Base colour at 20% opacity.
 */
#include "inspector/detail/ZVSectionView.h"

#include "board/ZVFillView.h"
#include "board/ZVLabel.h"
#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "inspector/detail/ZVSelectableField.h"

#include <QEvent>

#include <algorithm>

namespace {

ZVLabel* makeLabel(QWidget* parent, bool bold)
{
    auto* label = new ZVLabel(parent);
    QFont f = label->font();
    f.setPixelSize(12);
    f.setBold(bold);
    label->setFont(f);
    return label;
}

} // namespace

ZVSectionView::ZVSectionView(QWidget* parent) : QWidget(parent)
{
    m_title = makeLabel(this, true);
    // The panel starts without a fill. applyPanelColor gives it one at once, so the panel must
    // exist before that call.
    m_panel = ZVFillView::viewWithFillColor(std::nullopt, 3, this);
    applyPanelColor();
    m_section1 = makeLabel(m_panel, false);
    m_section2 = makeLabel(m_panel, false);
    m_text1 = new ZVSelectableField(m_panel);
    m_text2 = new ZVSelectableField(m_panel);
    m_text1->setObjectName(QStringLiteral("text1Label"));
    m_text2->setObjectName(QStringLiteral("text2Label"));
    // 58 is the 40-pixel panel plus an 18-pixel title band, since layoutRows gives the title
    // whatever height is left above the panel.
    resize(300, 58);
}

void ZVSectionView::setTitle(const QString& title, const QString& section1, const QString& text1,
                             const QString& section2, const QString& text2)
{
    setTitleAndNames(title, section1, section2);
    m_text1->setValue(text1);
    m_text2->setValue(text2);
    layoutRows();
}

void ZVSectionView::setTitle(const QString& title, const QString& section1, const ZVTrafficText& text1,
                             const QString& section2, const ZVTrafficText& text2)
{
    setTitleAndNames(title, section1, section2);
    m_text1->setTrafficValue(text1);
    m_text2->setTrafficValue(text2);
    layoutRows();
}

void ZVSectionView::setTitleAndNames(const QString& title, const QString& section1, const QString& section2)
{
    if (m_title->text() != title)
        m_title->setText(title);
    setName(m_section1, section1);
    setName(m_section2, section2);
}

void ZVSectionView::setName(ZVLabel* label, const QString& name)
{
    // Names go through the localized "%@:" pattern, so "Method" shows as "Method:". The formatted
    // text is what gets compared, so the counter moves only on a real change.
    const QString pattern = ZVLocalization::stringForKey(QStringLiteral("board.text_3"), QStringLiteral("%@:"));
    const QString shown = ZVFormat::fill(pattern, {name});
    if (label->text() == shown)
        return;
    label->setText(shown);
    ++m_nameWrites;
}

int ZVSectionView::rowLabelWrites() const
{
    return m_nameWrites + m_text1->writeCount() + m_text2->writeCount();
}

void ZVSectionView::resizeEvent(QResizeEvent*)
{
    layoutRows();
}

void ZVSectionView::changeEvent(QEvent* event)
{
    // The translucent fill is taken from Base, so it is recomputed whenever the palette changes.
    if (event->type() == QEvent::PaletteChange)
        applyPanelColor();
    QWidget::changeEvent(event);
}

void ZVSectionView::applyPanelColor()
{
    QColor color = palette().color(QPalette::Base);
    color.setAlphaF(0.2f);
    m_panel->setFillColor(color);
}

void ZVSectionView::layoutRows()
{
    const int w = width();
    // A view shorter than the panel gets a zero-height title, never a negative one.
    const int titleHeight = std::max(0, height() - kPanelHeight);
    m_title->setGeometry(kSideInset, 0, std::max(0, w - kSideInset), titleHeight);
    m_panel->setGeometry(0, titleHeight, w, kPanelHeight);

    const int rowHeight = m_text1->minimumSizeHint().height();
    // The name keeps its width and at least 70; the value gives way first, down to its own 70.
    const int nameRoom = std::max(kNameMinimum, w - 2 * kSideInset - kNameGap - kValueMinimum);
    auto placeRow = [&](ZVLabel* name, ZVSelectableField* value, int y) {
        // Worked case at width 300: nameRoom is max(70, 300-20-6-70) = 204. A name 40 wide gets
        // 70, and one 250 wide gets 204. The value then starts at 10+204+6 = 220 and is max(70,
        // 300-10-220) = 70 wide.
        const int wanted = name->fontMetrics().horizontalAdvance(name->text()) + 1;
        const int nameWidth = std::clamp(wanted, kNameMinimum, nameRoom);
        name->setGeometry(kSideInset, y, nameWidth, rowHeight);
        const int valueX = kSideInset + nameWidth + kNameGap;
        const int valueWidth = std::max(kValueMinimum, w - kSideInset - valueX);
        // The field keeps a small inset of its own before its text: it starts that much earlier,
        // so the text itself sits where a label's would.
        const int inset = ZVSelectableField::kTextInset;
        value->setGeometry(valueX - inset, y, valueWidth + 2 * inset, rowHeight);
    };
    placeRow(m_section1, m_text1, kRowInset);
    // The first row sits 5 pixels below the panel top, and the second ends 5 pixels above its
    // bottom, at y = 40-5-rowHeight.
    placeRow(m_section2, m_text2, kPanelHeight - kRowInset - rowHeight);
}
