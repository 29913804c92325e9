/*
 * Runs the board's bottom bar: a row of download and upload speed chips, a chevron, and the MitM
 * and Traffic Capture switches, with a drawer above the row that holds a per-policy speed table
 * and the traffic chart. The notification center drives it. State and host-list changes resync the
 * switches. Server errors aimed at this board's dump manager resync them after a refused change.
 * Traffic updates refresh the speed readouts and, while the drawer is open, its table and chart.
 * The processer is looked up by the screen's id on every use, so the code copes with it being
 * absent. Opening and closing can animate the bar height through barHeightSetter().
 */
#include "board/ZVTrafficPanelViewController.h"

#include "board/ZVFillView.h"
#include "board/ZVLabel.h"
#include "board/ZVTrafficPanelView.h"
#include "board/ZVTrafficPolicyModel.h"
#include "engine/localization/ZVBoard.h"
#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTableView>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

namespace {

// The readout: a click anywhere in it but on the chevron button (which takes its own clicks)
// opens or closes the drawer.
class ZVTrafficReadout : public QWidget {
public:
    // The callback runs on a completed left click; the controller passes toggleExpand.
    ZVTrafficReadout(QWidget* parent, std::function<void()> clicked)
        : QWidget(parent), m_clicked(std::move(clicked))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Fires only when the release falls inside the widget, so pressing and then dragging out
        // cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_clicked();
    }
    // Accepting the press keeps it from passing to the parent, so the release that follows comes
    // to this widget.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void()> m_clicked;
};

// A chevron pointing up (the drawer would open) or down, in the button text colour.
QIcon chevronIcon(const QPalette& palette, bool down)
{
    // 44 × 44 device pixels at a ratio of 2 make a 22 × 22 logical icon, matching the button's
    // icon size.
    QPixmap pixmap(22 * 2, 22 * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette.color(QPalette::ButtonText), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath path;
    // With down set, the tip (y 14) is below the ends (y 8) and the chevron points down.
    // updateChevron passes m_expanded, so an open drawer shows the downward chevron.
    const double tip = down ? 14 : 8;
    const double ends = down ? 8 : 14;
    path.moveTo(7, ends);
    path.lineTo(11, tip);
    path.lineTo(15, ends);
    painter.drawPath(path);
    painter.end();
    return QIcon(pixmap);
}

bool isDark(const QPalette& palette)
{
    // A window colour with lightness under 128 counts as a dark appearance.
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

ZVTrafficPanelViewController::ZVTrafficPanelViewController(QWidget* parent) : ZVTrafficPanelScreen(parent)
{
    resize(900, kRowHeight);
    buildRow();
    buildDrawer();
    // The drawer starts closed and hidden. syncSwitches then takes the switch states from the
    // processer, if there is one.
    m_expanded = false;
    m_drawerView->hide();
    syncSwitches();

    auto& center = zd::NotificationCenter::defaultCenter();
    // Every observer captures a QPointer, so a notification delivered after destruction does
    // nothing.
    QPointer<ZVTrafficPanelViewController> self(this);
    const auto sync = [self](const zd::Notification&) {
        if (self)
            self->syncSwitches();
    };
    // The MitM state, recorder state and MitM hosts notifications all share the one handler that
    // resyncs the switches.
    for (const QString& name : {kZQMitMStateChanged, kZQRecorderStateChanged, kZQMitMHostsRefreshed})
        m_observers.push_back(center.addObserver(name, nullptr, sync));
    m_observers.push_back(center.addObserver(kZQServerErrorReceived, nullptr, [self](const zd::Notification& n) {
        if (self)
            self->serverErrorReceived(n);
    }));
    m_observers.push_back(center.addObserver(kZQTrafficInfoUpdated, nullptr, [self](const zd::Notification&) {
        if (self)
            self->trafficUpdated();
    }));
}

ZVTrafficPanelViewController::~ZVTrafficPanelViewController()
{
    // Observers are dropped first, so no notification reaches a half-destroyed controller; a
    // running height animation is stopped as well.
    m_observers.clear();
    if (m_animation)
        m_animation->stop();
}

std::shared_ptr<ZVDataProcesser> ZVTrafficPanelViewController::processer() const
{
    // Can return null when no processer has this id; every caller checks for that.
    return ZVDataManager::getProcesserOfId(idString());
}

void ZVTrafficPanelViewController::setIdString(const QString& idString)
{
    // After a board change, the switches and rule count show the new processer's state.
    ZVTrafficPanelScreen::setIdString(idString);
    syncSwitches();
}

QLabel* ZVTrafficPanelViewController::rxLabel() const { return m_rxLabel; }
QLabel* ZVTrafficPanelViewController::txLabel() const { return m_txLabel; }
QLabel* ZVTrafficPanelViewController::mitmCountLabel() const { return m_mitmCountLabel; }

// --- Building ---

void ZVTrafficPanelViewController::buildRow()
{
    m_rowView = new QWidget(this);
    QPointer<ZVTrafficPanelViewController> self(this);
    m_readoutView = new ZVTrafficReadout(m_rowView, [self] {
        if (self)
            self->toggleExpand();
    });
    m_readoutView->resize(340, 34);

    m_disclosureButton = new QToolButton(m_readoutView);
    m_disclosureButton->setAutoRaise(true);
    m_disclosureButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_disclosureButton->setIconSize(QSize(22, 22));
    // Sits at the readout's right edge: x = 340 − 6 − 22 = 312, and it is centred vertically at y
    // = 6.
    m_disclosureButton->setGeometry(340 - 6 - 22, (34 - 22) / 2, 22, 22);
    const QString tooltip = ZVLocalization::text("board.traffic_by_policy", "Traffic by policy");
    m_disclosureButton->setToolTip(tooltip);
    m_disclosureButton->setAccessibleName(tooltip);
    m_disclosureButton->setCursor(Qt::ArrowCursor);
    // The button takes its own clicks, so they reach toggleExpand here and not through the
    // readout's callback.
    connect(m_disclosureButton, &QToolButton::clicked, this, [this] { toggleExpand(); });
    updateChevron();

    m_rxChipView = speedChip(ZVLocalization::text("board.down", "Down"), QColor::fromRgbF(0.2f, 0.55f, 1.0f, 1.0f), &m_rxLabel);
    m_rxChipView->setGeometry(8, (34 - 30) / 2, 150, 30);
    m_txChipView = speedChip(ZVLocalization::text("board.up", "Up"), QColor::fromRgbF(0.96f, 0.62f, 0.16f, 1.0f), &m_txLabel);
    const int txLeft = 8 + 150 + 6;
    // The Up chip stretches from x 164 to 6 px before the button: 312 − 6 − 164 = 142 wide.
    m_txChipView->setGeometry(txLeft, (34 - 30) / 2, m_disclosureButton->x() - 6 - txLeft, 30);
    updateChipFills();

    m_mitmSwitch = new QCheckBox(m_rowView);
    m_mitmSwitch->setAccessibleName(ZVLocalization::text("board.mitm", "MitM"));
    // Connected to clicked, which QCheckBox emits only for user action, so setChecked calls from
    // syncSwitches never send a change back to the processer.
    connect(m_mitmSwitch, &QCheckBox::clicked, this, [this](bool on) { mitmSwitchChanged(on); });
    m_mitmCountLabel = rowLabel(QString(), true);
    m_mitmLabel = rowLabel(ZVLocalization::text("board.mitm", "MitM"), false);
    m_captureSwitch = new QCheckBox(m_rowView);
    m_captureSwitch->setAccessibleName(ZVLocalization::text("board.traffic_capture", "Traffic Capture"));
    connect(m_captureSwitch, &QCheckBox::clicked, this, [this](bool on) { captureSwitchChanged(on); });
    m_captureLabel = rowLabel(ZVLocalization::text("board.traffic_capture", "Traffic Capture"), false);
}

QWidget* ZVTrafficPanelViewController::speedChip(const QString& title, const QColor& color, ZVLabel** valueLabel)
{
    auto* chip = ZVFillView::viewWithFillColor(std::nullopt, 5, m_readoutView);
    chip->resize(150, 30);
    auto* bar = ZVFillView::viewWithFillColor(color, 1.5, chip);
    // A 3 × 20 colour bar, centred vertically, marking the chip's direction.
    bar->setGeometry(7, (30 - 20) / 2, 3, 20);

    auto* titleLabel = new ZVLabel(title, chip);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(10);
    titleFont.setWeight(QFont::Medium);
    titleLabel->setFont(titleFont);
    titleLabel->setForegroundRole(QPalette::PlaceholderText);
    // layoutDrawer finds the title and value labels by these object names when it places them.
    titleLabel->setObjectName(QStringLiteral("title"));

    auto* value = new ZVLabel(QStringLiteral("--"), chip);
    QFont valueFont = value->font();
    valueFont.setPixelSize(12);
    valueFont.setWeight(QFont::Medium);
    value->setFont(valueFont);
    value->setObjectName(QStringLiteral("value"));
    *valueLabel = value;
    return chip;
}

ZVLabel* ZVTrafficPanelViewController::rowLabel(const QString& labelText, bool secondary)
{
    auto* label = new ZVLabel(labelText, m_rowView);
    QFont font = label->font();
    // Secondary labels are 11 px in the placeholder colour; the others are 13 px in the normal
    // text colour.
    font.setPixelSize(secondary ? 11 : 13);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

void ZVTrafficPanelViewController::buildDrawer()
{
    m_drawerView = new QWidget(this);
    m_drawerView->setAutoFillBackground(true);
    m_drawerView->setBackgroundRole(QPalette::Window);
    m_drawerSeparator = ZVFillView::separator(m_drawerView);

    m_policyModel = new ZVTrafficPolicyModel(this);
    m_adapterTable = new QTableView(m_drawerView);
    m_adapterTable->setModel(m_policyModel);
    m_adapterTable->setFocusPolicy(Qt::NoFocus);
    m_adapterTable->setFrameShape(QFrame::NoFrame);
    m_adapterTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_adapterTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_adapterTable->setAlternatingRowColors(false);
    m_adapterTable->setShowGrid(false);
    m_adapterTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_adapterTable->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_adapterTable->viewport()->setAutoFillBackground(false);
    m_adapterTable->verticalHeader()->hide();
    m_adapterTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_adapterTable->verticalHeader()->setDefaultSectionSize(18);
    m_adapterTable->verticalHeader()->setMinimumSectionSize(18);
    QHeaderView* header = m_adapterTable->horizontalHeader();
    header->setMinimumSectionSize(50);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Starting widths only; layoutDrawer recomputes them on every layout.
    header->resizeSection(ZVTrafficPolicyModel::NameColumn, 100);
    header->resizeSection(ZVTrafficPolicyModel::RxColumn, 70);

    m_chartView = new ZVTrafficPanelView(m_drawerView);
}

// --- Layout ---

void ZVTrafficPanelViewController::resizeEvent(QResizeEvent* event)
{
    ZVTrafficPanelScreen::resizeEvent(event);
    layoutRow();
    layoutDrawer();
}

void ZVTrafficPanelViewController::layoutRow()
{
    const int w = width();
    // The row always fills the bottom kRowHeight of the controller, and the drawer sits above it.
    m_rowView->setGeometry(0, height() - kRowHeight, w, kRowHeight);
    m_readoutView->move(16, (kRowHeight - 34) / 2);

    // From the right edge leftwards.
    const auto centred = [](QWidget* view, int right) {
        const QSize size = view->sizeHint();
        view->setGeometry(right - size.width(), (kRowHeight - size.height()) / 2, size.width(), size.height());
        return right - size.width();
    };
    // Laid out from the right: the MitM switch 16 px from the edge, an 8 px gap, the rule count, 4
    // px, the "MitM" label, 20 px, the capture switch, then 8 px before the capture label.
    int right = centred(m_mitmSwitch, w - 16);
    right -= 8;
    if (m_mitmCountLabel->isHidden()) {
        // A hidden count gets zero size and takes no width, so the "MitM" label moves up to the
        // switch.
        m_mitmCountLabel->setGeometry(right, 0, 0, 0);
    } else {
        right = centred(m_mitmCountLabel, right);
        // On the baseline of the "MitM" label.
        const int baseline = (kRowHeight - m_mitmLabel->sizeHint().height()) / 2 + m_mitmLabel->fontMetrics().ascent();
        // Works out where the centred "MitM" label's baseline will fall, then shifts the smaller
        // count text so both baselines match.
        m_mitmCountLabel->move(m_mitmCountLabel->x(), baseline - m_mitmCountLabel->fontMetrics().ascent());
    }
    right = centred(m_mitmLabel, right - 4);
    right = centred(m_captureSwitch, right - 20);
    const int readoutRight = m_readoutView->geometry().right() + 1;
    const int labelRight = right - 8;
    const int labelWidth = m_captureLabel->sizeHint().width();
    // The capture label never starts less than 16 px right of the readout. When space runs short
    // its width shrinks, down to 0.
    const int labelLeft = std::max(labelRight - labelWidth, readoutRight + 16);
    const int labelHeight = m_captureLabel->sizeHint().height();
    m_captureLabel->setGeometry(labelLeft, (kRowHeight - labelHeight) / 2, std::max(0, labelRight - labelLeft), labelHeight);
}

void ZVTrafficPanelViewController::layoutDrawer()
{
    const int w = width();
    // The drawer lies directly above the row, and its separator is its bottom pixel line.
    m_drawerView->setGeometry(0, height() - kRowHeight - kDrawerHeight, w, kDrawerHeight);
    m_drawerSeparator->setGeometry(0, kDrawerHeight - 1, w, 1);
    // The table height is set by showDrawerData from the number of policy rows.
    m_adapterTable->setGeometry(8, 12, std::max(0, w - 16), m_adapterTableHeight);
    // Uniform autoresizing: the columns share the width as 100 : 70 : 70, none below its minimum.
    const int tableWidth = m_adapterTable->viewport()->width();
    QHeaderView* header = m_adapterTable->horizontalHeader();
    // 240 is 100 + 70 + 70. Example: a 480 px viewport gives 200 and 140, and the stretched last
    // column takes the rest. The first two columns never go below 60 and 50.
    header->resizeSection(ZVTrafficPolicyModel::NameColumn, std::max(60, tableWidth * 100 / 240));
    header->resizeSection(ZVTrafficPolicyModel::RxColumn, std::max(50, tableWidth * 70 / 240));
    // The chart starts 8 px below the table and fills to 8 px above the drawer's bottom, never
    // with a negative size.
    const int chartTop = 12 + m_adapterTableHeight + 8;
    m_chartView->setGeometry(8, chartTop, std::max(0, w - 16), std::max(0, kDrawerHeight - 8 - chartTop));

    // The chips sit in the row but are laid out here. Title and value start 16 px in, clear of the
    // colour bar, and the value overlaps the title by 1 px.
    for (QWidget* chip : {m_rxChipView, m_txChipView}) {
        const int cw = chip->width();
        auto* title = chip->findChild<ZVLabel*>(QStringLiteral("title"));
        auto* value = chip->findChild<ZVLabel*>(QStringLiteral("value"));
        const int titleHeight = title->sizeHint().height();
        title->setGeometry(16, 2, std::max(0, cw - 16 - 6), titleHeight);
        value->setGeometry(16, 2 + titleHeight - 1, std::max(0, cw - 16 - 6), value->sizeHint().height());
    }
}

void ZVTrafficPanelViewController::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // The chip fills and the chevron are derived from the palette, so both are rebuilt when it
        // changes.
        updateChipFills();
        updateChevron();
    }
    ZVTrafficPanelScreen::changeEvent(event);
}

void ZVTrafficPanelViewController::updateChipFills()
{
    // A faint white overlay on a dark window and a faint black one on a light window.
    const QColor fill = isDark(palette()) ? QColor::fromRgbF(1, 1, 1, 0.08f) : QColor::fromRgbF(0, 0, 0, 0.06f);
    // The chips are stored as QWidget, so the cast reaches setFillColor; a chip that is not a
    // ZVFillView is skipped.
    for (QWidget* chip : {m_rxChipView, m_txChipView})
        if (auto* view = qobject_cast<ZVFillView*>(chip))
            view->setFillColor(fill);
}

void ZVTrafficPanelViewController::updateChevron()
{
    m_disclosureButton->setIcon(chevronIcon(palette(), m_expanded));
}

// --- Traffic ---

void ZVTrafficPanelViewController::trafficUpdated()
{
    // With no processer or no traffic info, nothing changes and the labels keep their last text.
    const auto p = processer();
    if (!p)
        return;
    const ZVTrafficInfoPtr info = p->trafficInfo();
    if (!info)
        return;
    const QSet<QString> hidden = p->hiddenPolicyNames();
    ZVPolicySpeedTable table;
    // The same snapshot object as last time, with a table already computed: that table is reused,
    // minus any policy names hidden since.
    if (info == m_prevTrafficInfo && m_latestPolicySpeeds) {
        // No new snapshot for this board: comparing it with itself would read 0 everywhere.
        table = *m_latestPolicySpeeds;
        for (const QString& name : hidden)
            table.remove(name);
    } else {
        // Otherwise speeds come from comparing this snapshot with the previous one, which is null
        // on the first update.
        table = ZVTrafficSpeeds::policySpeeds(*info, m_prevTrafficInfo.get(), hidden);
    }
    // Kept for the next update's comparison.
    m_prevTrafficInfo = info;

    const QList<ZVTrafficSample> samples = p->trafficSamples();
    // With no samples, a default-constructed sample is used for the speed text.
    const ZVTrafficSample last = samples.isEmpty() ? ZVTrafficSample() : samples.last();
    m_rxLabel->setText(ZVTrafficSpeeds::speedText(double(last.rx_speed)));
    m_txLabel->setText(ZVTrafficSpeeds::speedText(double(last.tx_speed)));

    m_latestPolicySpeeds = table;
    // While the drawer is closed, only the table is stored; setExpanded runs showDrawerData when
    // it opens.
    if (m_expanded)
        showDrawerData();
}

void ZVTrafficPanelViewController::showDrawerData()
{
    const ZVPolicySpeedTable s = m_latestPolicySpeeds.value_or(ZVPolicySpeedTable());
    // The model and the drawer layout change only when the speed table differs, while the chart
    // gets fresh samples on every call.
    if (!m_policySpeeds || *m_policySpeeds != s) {
        m_policySpeeds = s;
        m_policyModel->setSpeeds(s);
        m_adapterTableHeight = ZVTrafficSpeeds::policyTableHeight(s.size());
        layoutDrawer();
    }
    const auto p = processer();
    m_chartView->setDataPoints(p ? p->trafficSamples() : QList<ZVTrafficSample>());
}

// --- Switches ---

void ZVTrafficPanelViewController::syncSwitches()
{
    const auto p = processer();
    // Without a processer, both switches show off.
    m_captureSwitch->setChecked(p && p->recorderEnabled());
    m_mitmSwitch->setChecked(p && p->mitmEnabled());
    const qsizetype n = p ? p->mitMHosts().size() : 0;
    // The rule count appears only for one or more hosts, with the number in the user's locale
    // format.
    if (n >= 1) {
        m_mitmCountLabel->setText(ZVFormat::fill(ZVLocalization::text("board.rules", "%ld rules"), {QLocale().toString(qint64(n))}));
        m_mitmCountLabel->show();
    } else {
        m_mitmCountLabel->setText(QString());
        m_mitmCountLabel->hide();
    }
    // Showing or hiding the count moves the labels to its left, so the row is laid out again.
    layoutRow();
}

void ZVTrafficPanelViewController::captureSwitchChanged(bool on) { switchChanged(on, false); }
void ZVTrafficPanelViewController::mitmSwitchChanged(bool on) { switchChanged(on, true); }

void ZVTrafficPanelViewController::switchChanged(bool on, bool mitm)
{
    const auto p = processer();
    if (p) {
        if (mitm)
            p->setMitmEnabled(on);
        else
            p->setRecorderEnabled(on);
    }
    // The event is logged even when there is no processer to receive the change.
    ZVBoard::logEvent(mitm ? QStringLiteral("mitm_toggled") : QStringLiteral("traffic_capture_toggled"),
                      QVariantMap{{QStringLiteral("enabled"), on}, {QStringLiteral("scope"), QStringLiteral("bottom_bar")}});
    // Nothing was sent: no answer will come to put the switch right.
    if (!p || p->connectStatus() != ZVDataProcesser::StatusConnected)
        syncSwitches();
}

void ZVTrafficPanelViewController::serverErrorReceived(const zd::Notification& notification)
{
    const auto p = processer();
    // Ignores errors from other boards: the notification's "manager" pointer must be this
    // processer's dump manager.
    if (!p || notification.userInfo.value(QStringLiteral("manager")).value<void*>() != static_cast<void*>(&p->dumpManager()))
        return;
    const qint64 cmd = notification.userInfo.value(QStringLiteral("cmd")).toLongLong();
    // Any other command leaves the switches as they are.
    if (cmd == 10 || cmd == 11)
        syncSwitches(); // the engine refused the change
}

// --- The drawer ---

void ZVTrafficPanelViewController::collapseIfNeeded()
{
    // Closes without animation.
    if (m_expanded)
        setExpanded(false, false);
}

void ZVTrafficPanelViewController::toggleExpand()
{
    // A user toggle is animated when the conditions in setExpanded allow it.
    setExpanded(!m_expanded, true);
}

void ZVTrafficPanelViewController::setExpanded(bool e, bool animated)
{
    // Returns only when both the flag and the drawer's visibility already match. A drawer left
    // hidden while the flag says open gets shown again.
    if (e == m_expanded && m_drawerView->isHidden() == !e)
        return;
    m_expanded = e;
    int h = kRowHeight;
    if (e) {
        // The drawer is filled before it is shown and laid out after, so it never appears with old
        // data.
        showDrawerData();
        m_drawerView->show();
        layoutDrawer();
        h = kExpandedHeight;
    }
    updateChevron();

    QPointer<ZVTrafficPanelViewController> self(this);
    // Hides the drawer only if it is still meant to be closed when the change ends, so reopening
    // mid-animation keeps it visible.
    const auto completion = [self] {
        if (self && !self->m_expanded)
            self->m_drawerView->hide();
    };
    if (m_animation)
        m_animation->stop(); // its completion gives way to this change's
    const BarHeightSetter& setter = barHeightSetter();
    QWidget* top = window();
    // Animates only when a setter exists, the controller sits inside another window, and that
    // window is visible; otherwise the height jumps at once.
    if (animated && setter && top != this && top->isVisible()) {
        auto* animation = new QVariantAnimation(this);
        // The nominal duration is scaled by zd::timeScale() and rounded, never shorter than 1 ms.
        animation->setDuration(std::max(1, int(std::lround(kAnimationMilliseconds * zd::timeScale()))));
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        // Starts from the current bar height, so a reversed animation continues from where the
        // last one stopped.
        animation->setStartValue(m_barHeight);
        animation->setEndValue(h);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            // Each step stores the height and passes it to the setter, which is looked up afresh
            // every step.
            m_barHeight = value.toInt();
            if (const BarHeightSetter& set = barHeightSetter())
                set(m_barHeight);
        });
        connect(animation, &QVariantAnimation::finished, this, completion);
        m_animation = animation;
        // The animation deletes itself once it stops or ends.
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        // The immediate path sets the height and runs the completion straight away.
        m_barHeight = h;
        if (setter)
            setter(h);
        completion();
    }
}
