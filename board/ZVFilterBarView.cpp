/*
 * A horizontal bar of traffic filter controls: four multi-choice pop-up buttons (method, status,
 * traffic, content type), duration and size pop-ups, two check boxes, a host/URL field and a
 * button that clears them all. Each control writes its choice into the ZVTunnelFilter the bar
 * holds, then notifyFilterChanged passes a copy to the callback block and posts the filter's
 * address on the default notification center. The bar watches its parent's resize events and takes
 * the parent's width, but never less than the width its controls need. It places the controls left
 * to right at fixed spacing.
 */
#include "board/ZVFilterBarView.h"

#include "board/ZVSearchField.h"
#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"
#include "platform/NotificationCenter.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Margin before the first control and after the last; spacing between neighbours.
constexpr int kMargin = 10;
constexpr int kSpacing = 5;

QFont controlFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}

QStringList durationTitles()
{
    // Each title's index is the index that durationBounds maps to a range, and sizeTitles works
    // the same way for sizeBounds.
    return {ZVLocalization::text("board.any_duration", "Any Duration"), ZVLocalization::text("board.100ms", "< 100ms"),
            ZVLocalization::text("board.100ms_1s", "100ms–1s"), ZVLocalization::text("board.1s_5s", "1s–5s"), ZVLocalization::text("board.5s", "> 5s")};
}

QStringList sizeTitles()
{
    return {ZVLocalization::text("board.any_size", "Any Size"), ZVLocalization::text("board.1_kb", "< 1 KB"), ZVLocalization::text("board.1_100_kb", "1–100 KB"),
            ZVLocalization::text("board.100_kb_1_mb", "100 KB–1 MB"), ZVLocalization::text("board.1_mb", "> 1 MB")};
}

// The smallest width of each control, in the bar's order; 0 for the host field, which has a
// width of its own.
constexpr std::array<int, 10> kMinimumWidths{100, 100, 110, 96, 112, 100, 92, 84, 0, 94};

} // namespace

ZVFilterBarView::ZVFilterBarView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ZVFilterBarView"));
    setupSubviews();
    resize(800, 34);
}

void ZVFilterBarView::setupSubviews()
{
    // Each entry holds the button, the default title, the category name, the options and the
    // picked set. Option i becomes bit i of the mask, so for Method GET is bit 0 and POST is bit
    // 1.
    m_multi[Method] = {nullptr, ZVLocalization::text("board.any_method", "Any Method"), ZVLocalization::text("board.method", "Method"),
                       {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"),
                        QStringLiteral("DELETE"), QStringLiteral("PATCH"), QStringLiteral("HEAD"),
                        QStringLiteral("OPTIONS"), QStringLiteral("CONNECT")},
                       {}};
    m_multi[Status] = {nullptr, ZVLocalization::text("board.any_status", "Any Status"), ZVLocalization::text("board.status", "Status"),
                       {QStringLiteral("1xx"), QStringLiteral("2xx"), QStringLiteral("3xx"),
                        QStringLiteral("4xx"), QStringLiteral("5xx")},
                       {}};
    m_multi[Traffic] = {nullptr, ZVLocalization::text("board.any_traffic", "Any Traffic"), ZVLocalization::text("board.traffic", "Traffic"),
                        {ZVLocalization::text("board.active", "Active"), ZVLocalization::text("board.completed", "Completed"),
                         ZVLocalization::text("board.suspend", "Suspend")},
                        {}};
    m_multi[ContentType] = {nullptr, ZVLocalization::text("board.any_type", "Any Type"), ZVLocalization::text("board.type", "Type"),
                            {QStringLiteral("JSON"), QStringLiteral("HTML"), QStringLiteral("XML"),
                             ZVLocalization::text("board.image", "Image"), ZVLocalization::text("board.text", "Text"),
                             ZVLocalization::text("board.binary", "Binary")},
                            {}};
    // The buttons are made only after all four entries hold their titles and options, which
    // multiSelectPopUp reads.
    for (int which = 0; which < MultiChoiceCount; ++which)
        m_multi[which].button = multiSelectPopUp(MultiChoice(which));

    m_durationBtn = new ZVPopUpButton(durationTitles(), this);
    connect(m_durationBtn, &ZVPopUpButton::selectionChanged, this, &ZVFilterBarView::durationChanged);
    m_sizeBtn = new ZVPopUpButton(sizeTitles(), this);
    connect(m_sizeBtn, &ZVPopUpButton::selectionChanged, this, &ZVFilterBarView::sizeChanged);

    m_mitmOnlyBtn = new QCheckBox(ZVLocalization::text("board.mitm_only", "MitM Only"), this);
    // clicked fires only on user clicks, not on setChecked, so clearAll's unchecking does not
    // report again.
    connect(m_mitmOnlyBtn, &QCheckBox::clicked, this, [this] { mitmOnlyToggled(); });
    m_modifiedOnlyBtn = new QCheckBox(ZVLocalization::text("board.modified", "Modified"), this);
    connect(m_modifiedOnlyBtn, &QCheckBox::clicked, this, [this] { modifiedOnlyToggled(); });

    m_hostSearchField = new ZVSearchField(this);
    const QString hostPlaceholder = ZVLocalization::text("board.filter_host_url", "Filter Host/URL...");
    m_hostSearchField->setPlaceholderText(hostPlaceholder);
    m_hostSearchField->setAccessibleName(hostPlaceholder);
    // One report per edit of the user's.
    connect(m_hostSearchField, &QLineEdit::textEdited, this, [this] { hostSearchChanged(); });

    m_clearButton = new QPushButton(ZVLocalization::text("board.clear_filters", "Clear Filters"), this);
    m_clearButton->setFlat(true);
    connect(m_clearButton, &QPushButton::clicked, this, [this] { clearAll(); });

    for (QWidget* control : controls())
        control->setFont(controlFont());
}

QList<QWidget*> ZVFilterBarView::controls() const
{
    // This order matches kMinimumWidths: the host field is at index 8 and the clear button at 9.
    return {m_multi[Method].button, m_multi[Status].button, m_multi[Traffic].button,
            m_multi[ContentType].button, m_durationBtn, m_sizeBtn, m_mitmOnlyBtn,
            m_modifiedOnlyBtn, m_hostSearchField, m_clearButton};
}

QToolButton* ZVFilterBarView::multiSelectPopUp(MultiChoice which)
{
    auto* button = new QToolButton(this);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(button);
    // Menu layout: index 0 is a hidden title item, 1 the reset item, 2 a separator, and options
    // start at 3, each with its option index as data. multiSelectPopupChanged relies on these
    // positions.
    QAction* title = menu->addAction(m_multi[which].defaultTitle);
    title->setVisible(false);
    menu->addAction(QString());
    menu->addSeparator();
    for (int i = 0; i < m_multi[which].options.size(); ++i) {
        QAction* option = menu->addAction(m_multi[which].options.at(i));
        option->setCheckable(true);
        option->setData(i);
    }
    // Whatever item is chosen, the pop-up's one action handles it.
    connect(menu, &QMenu::triggered, this, [this, button, menu](QAction* action) {
        // The menu index of the chosen action decides what happens.
        multiSelectPopupChanged(button, int(menu->actions().indexOf(action)));
    });
    button->setMenu(menu);
    m_multi[which].button = button;
    updateMultiSelectButton(which);
    return button;
}

void ZVFilterBarView::multiSelectPopupChanged(QToolButton* sender, int menuIndex)
{
    int which = -1;
    for (int i = 0; i < MultiChoiceCount; ++i)
        if (m_multi[i].button == sender)
            which = i;
    if (which < 0)
        return;
    QSet<int>& picked = m_multi[which].picked;
    // Indices above 2 toggle an option: menu index 4 is option 1, POST in the Method menu. Indices
    // 0 and 1 clear every pick. The separator at 2 changes nothing but still notifies.
    if (menuIndex > 2) {
        const int option = menuIndex - 3;
        if (!picked.remove(option))
            picked.insert(option);
    } else if (menuIndex == 0 || menuIndex == 1) {
        picked.clear();
    }
    applyMultiChoice(MultiChoice(which));
    updateMultiSelectButton(MultiChoice(which));
    notifyFilterChanged();
}

void ZVFilterBarView::applyMultiChoice(MultiChoice which)
{
    quint64 mask = 0;
    // Picks {0, 2} give the mask 0b101 = 5. A pick outside the options is skipped.
    for (int option : std::as_const(m_multi[which].picked))
        if (option >= 0 && option < m_multi[which].options.size())
            mask |= quint64(1) << option;
    switch (which) {
    case Method: m_filter.setMethods(mask); break;
    case Status: m_filter.setStatusCodes(mask); break;
    case Traffic: m_filter.setTrafficStatuses(mask); break;
    case ContentType: m_filter.setContentTypes(mask); break;
    case MultiChoiceCount: break;
    }
}

void ZVFilterBarView::updateMultiSelectButton(MultiChoice which)
{
    const MultiChoiceState& state = m_multi[which];
    const QList<QAction*> items = state.button->menu()->actions();
    QString lowestTitle;
    int lowest = -1;
    // Checks each option item to match the picked set and keeps the title of the lowest picked
    // option.
    for (int i = 3; i < items.size(); ++i) {
        const int option = items.at(i)->data().toInt();
        const bool on = state.picked.contains(option);
        items.at(i)->setChecked(on);
        if (on && (lowest < 0 || option < lowest)) {
            lowest = option;
            lowestTitle = items.at(i)->text();
        }
    }
    QAction* reset = items.at(1);
    reset->setText(ZVFormat::format(ZVLocalization::text("board.reset_to", "Reset to %@"), {state.defaultTitle}));
    reset->setCheckable(true);
    // The reset item shows as checked exactly when nothing is picked.
    reset->setChecked(state.picked.isEmpty());

    // No pick shows the default title, one pick shows that option's title, and several show the
    // category with their count.
    QString title = state.defaultTitle;
    if (state.picked.size() == 1)
        title = lowestTitle;
    else if (state.picked.size() > 1)
        title = ZVFormat::format(ZVLocalization::text("board.text_2", "%1$@ (%2$lu)"),
                                 {state.category, quint64(state.picked.size())});
    items.at(0)->setText(title);
    state.button->setText(title);
}

// In seconds. Index 2 ("100ms–1s") gives 0.1 to 1; index 4 ("> 5s") gives 5 with an upper bound of
// 0, the same upper bound as index 0 or any unknown index.
std::pair<double, double> ZVFilterBarView::durationBounds(int index)
{
    switch (index) {
    case 1: return {0, 0.1};
    case 2: return {0.1, 1};
    case 3: return {1, 5};
    case 4: return {5, 0};
    default: return {0, 0};
    }
}

// In bytes: 1 KB is 1024, 100 KB is 102400, 1 MB is 1048576.
std::pair<qint64, qint64> ZVFilterBarView::sizeBounds(int index)
{
    switch (index) {
    case 1: return {0, 1024};
    case 2: return {1024, 102400};
    case 3: return {102400, 1048576};
    case 4: return {1048576, 0};
    default: return {0, 0};
    }
}

void ZVFilterBarView::durationChanged(int index)
{
    m_durationIndex = index;
    // Makes the pop-up show the title at the chosen index.
    m_durationBtn->showItemAtIndex(index);
    const auto [low, high] = durationBounds(index);
    m_filter.setMinDuration(low);
    m_filter.setMaxDuration(high);
    notifyFilterChanged();
}

void ZVFilterBarView::sizeChanged(int index)
{
    m_sizeIndex = index;
    m_sizeBtn->showItemAtIndex(index);
    const auto [low, high] = sizeBounds(index);
    m_filter.setMinSize(low);
    m_filter.setMaxSize(high);
    notifyFilterChanged();
}

void ZVFilterBarView::mitmOnlyToggled()
{
    m_filter.setOnlyMitMIntercepted(m_mitmOnlyBtn->isChecked());
    notifyFilterChanged();
}

void ZVFilterBarView::modifiedOnlyToggled()
{
    m_filter.setOnlyModified(m_modifiedOnlyBtn->isChecked());
    notifyFilterChanged();
}

void ZVFilterBarView::applyHostText(const QString& trimmed)
{
    // An empty text is stored as a null string.
    m_filter.setHostPattern(trimmed.isEmpty() ? QString() : trimmed);
    notifyFilterChanged();
}

void ZVFilterBarView::hostSearchChanged()
{
    applyHostText(ZVUtils::trimBlanks(m_hostSearchField->text()));
}

void ZVFilterBarView::setHostPattern(const QString& text)
{
    const QString trimmed = ZVUtils::trimBlanks(text);
    // Text that matches the current pattern after trimming changes nothing and sends no report.
    if (trimmed == m_filter.hostPattern() || (trimmed.isEmpty() && m_filter.hostPattern().isEmpty()))
        return;
    // setText does not emit textEdited, so only applyHostText reports, once.
    m_hostSearchField->setText(trimmed);
    applyHostText(trimmed);
}

void ZVFilterBarView::clearAll()
{
    // The filter and every control are reset first, then one report is sent at the end;
    // setChecked(false) and clear() send no reports of their own.
    m_filter.reset();
    for (int which = 0; which < MultiChoiceCount; ++which) {
        m_multi[which].picked.clear();
        updateMultiSelectButton(MultiChoice(which));
    }
    m_durationIndex = 0;
    m_sizeIndex = 0;
    m_durationBtn->showItemAtIndex(0);
    m_sizeBtn->showItemAtIndex(0);
    m_mitmOnlyBtn->setChecked(false);
    m_modifiedOnlyBtn->setChecked(false);
    m_hostSearchField->clear();
    notifyFilterChanged();
}

void ZVFilterBarView::notifyFilterChanged()
{
    if (m_filterChangedBlock) {
        // The callback gets its own copy. The notification carries the address of m_filter, which
        // later edits change and which lives only as long as the bar.
        const ZVTunnelFilter copy = m_filter;
        m_filterChangedBlock(copy);
    }
    zd::NotificationCenter::defaultCenter().post(kZQFilterChangedNotification, &m_filter);
}

int ZVFilterBarView::naturalContentWidth() const
{
    const QList<QWidget*> all = controls();
    int width = kMargin;
    for (int i = 0; i < all.size(); ++i) {
        // The host field counts at kHostFieldWidth and each other control at the larger of its
        // minimum width and its size hint. The total is 10 + the control widths + 9 × 5 + 10.
        const int own = all.at(i) == m_hostSearchField
                            ? kHostFieldWidth
                            : std::max(kMinimumWidths.at(size_t(i)), all.at(i)->sizeHint().width());
        width += own;
        if (i < all.size() - 1)
            width += kSpacing;
    }
    return width + kMargin;
}

void ZVFilterBarView::fitToWidth(int available)
{
    // Never narrower than the controls need, so in a narrow parent the bar runs past the parent's
    // right edge.
    const int wanted = std::max(available, naturalContentWidth());
    if (std::abs(wanted - width()) > 0)
        resize(wanted, height());
}

void ZVFilterBarView::layoutControls()
{
    // The controls are centred vertically, rounded down.
    const int y = int(std::floor((height() - kControlHeight) / 2.0));
    const QList<QWidget*> all = controls();
    int x = kMargin;
    // The first eight controls (the four multi-choice buttons, duration, size and the two check
    // boxes) use the same width rule as naturalContentWidth, so the laid-out row matches the
    // measured width.
    for (int i = 0; i < 8; ++i) {
        const int w = std::max(kMinimumWidths.at(size_t(i)), all.at(i)->sizeHint().width());
        all.at(i)->setGeometry(x, y, w, kControlHeight);
        x += w + kSpacing;
    }
    m_hostSearchField->setGeometry(x, y, kHostFieldWidth, kControlHeight);
    m_clearButton->setVisible(true);
    const int clearWidth = std::max(kMinimumWidths.at(9), m_clearButton->sizeHint().width());
    // The clear button is placed one pixel in at the top and bottom of the control row.
    m_clearButton->setGeometry(x + kHostFieldWidth + kSpacing, y + 1, clearWidth, kControlHeight - 2);
}

void ZVFilterBarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor background = palette().color(QPalette::Window);
    background.setAlphaF(0.95);
    p.fillRect(rect(), background);
}

void ZVFilterBarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Lays the controls out again after every resize, including those made by fitToWidth.
    layoutControls();
}

void ZVFilterBarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) {
        // Moves the event filter from the old parent to the new one, so only the current parent's
        // resizes are followed.
        if (m_watchedParent)
            m_watchedParent->removeEventFilter(this);
        m_watchedParent = parentWidget();
        if (m_watchedParent) {
            m_watchedParent->installEventFilter(this);
            // Fits at once to the new parent's current width.
            fitToWidth(m_watchedParent->width());
        }
    } else if (event->type() == QEvent::PaletteChange) {
        update();
    }
}

bool ZVFilterBarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Resize)
        fitToWidth(m_watchedParent->width());
    // The base result is returned, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}
