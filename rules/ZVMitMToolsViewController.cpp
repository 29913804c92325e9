/*
 * Builds the board's MitM tab: the family segments, the runtime-rules note, a container that shows
 * one panel at a time, and the add, remove and help buttons under it. A click on a segment, or a
 * call to selectFamily, goes through selectTab. selectTab closes the help popover, swaps the
 * container's panel, lets the new panel ask for its list and updates the remove button. The
 * buttons act on the panel of the checked segment at the moment of the click. Every panel reports
 * its selection changes back, so the remove button follows the selection. A runtime-rules-cleared
 * notification from this board's own processer turns the note into a warning, and a generation
 * count lets only the newest warning's timer restore the standard note.
 */
#include "rules/ZVMitMToolsViewController.h"

#include "board/ZVFillView.h"
#include "board/ZVTrafficPanelView.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "platform/Queue.h"
#include "rules/ZVBodyRewriteViewController.h"
#include "rules/ZVFormatHelpPopover.h"
#include "rules/ZVHeaderRewriteViewController.h"
#include "rules/ZVMapLocalViewController.h"
#include "rules/ZVMitMRulesViewController.h"
#include "rules/ZVRuleDialog.h"
#include "rules/ZVURLRewriteViewController.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

// Family keys indexed by segment id; their order matches the segment titles and the order in which
// makePanels creates the panels.
const char* const kFamilies[] = {"mitm", "header", "body", "mock", "url"};

// How long the warning note stays up after this board's runtime rules were cleared.
constexpr auto kWarningDuration = std::chrono::seconds(30);

// The warning's orange at the given opacity; showWarningNote uses 0.12 for the note's faint fill.
QColor warningOrange(double alpha = 1.0)
{
    QColor orange(255, 149, 0);
    orange.setAlphaF(float(alpha));
    return orange;
}

} // namespace

ZVMitMToolsViewController::ZVMitMToolsViewController(QWidget* parent) : ZVBoardScreen(parent)
{
    resize(800, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(12);
    // Segments, note and panel column stack from top to bottom in this order.
    buildTabControl(layout);
    buildNote(layout);

    // The edit bar sits right under the panel's lower edge.
    auto* panelColumn = new QVBoxLayout;
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);
    m_containerView = new QWidget(this);
    auto* containerLayout = new QVBoxLayout(m_containerView);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the panel all the spare height, which keeps the edit bar at the bottom.
    panelColumn->addWidget(m_containerView, 1);
    buildEditBar(panelColumn);
    layout->addLayout(panelColumn, 1);

    QPointer<ZVMitMToolsViewController> self(this);
    // The token keeps the observation alive, and the guarded pointer makes a notification after
    // the tab is gone do nothing.
    m_clearedObserver = zd::NotificationCenter::defaultCenter().addObserver(
        kZVRuntimeRulesCleared, nullptr, [self](const zd::Notification& n) {
            if (self)
                self->runtimeRulesCleared(n);
        });

    // The panels are made before the id string is handed on, so propagateIdString reaches all
    // five. None of them is shown until viewWillAppear or a segment click.
    makePanels();
    propagateIdString();
}

ZVMitMToolsViewController::~ZVMitMToolsViewController()
{
    // The observer token goes first; then any open popover is disconnected and closed while the
    // tab is still whole.
    m_clearedObserver.reset();
    closeHelpPopover();
}

void ZVMitMToolsViewController::buildTabControl(QLayout* into)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_tabControl = new QButtonGroup(this);
    m_tabControl->setExclusive(true);
    const QStringList titles{ZVRuleText("board.mitm_rules", "MitM Rules"), ZVRuleText("board.header_rewrite", "Header Rewrite"),
                             ZVRuleText("board.body_rewrite", "Body Rewrite"), ZVRuleText("board.mock_response", "Mock Response"),
                             ZVRuleText("board.url_rewrite", "URL Rewrite")};
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new QToolButton(this);
        segment->setText(titles.at(i));
        segment->setCheckable(true);
        segment->setAutoRaise(false);
        // A segment's id is its index, which selectedSegment reads back and which currentPanel and
        // selectedFamily use as an index.
        m_tabControl->addButton(segment, i);
        row->addWidget(segment);
    }
    row->addStretch(1);
    // The first family is checked from the start, so checkedId is 0 before any click.
    m_tabControl->button(0)->setChecked(true);
    // setChecked does not emit idClicked, which is why selectFamily calls selectTab itself after
    // checking a segment.
    connect(m_tabControl, &QButtonGroup::idClicked, this, [this] { selectTab(); });
    qobject_cast<QBoxLayout*>(into)->addLayout(row);
}

void ZVMitMToolsViewController::buildNote(QLayout* into)
{
    // No fill colour yet; showStandardNote sets it at the end of buildNote.
    m_noteView = ZVFillView::viewWithFillColor(std::nullopt, 6, this);
    auto* layout = new QHBoxLayout(m_noteView);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(6);
    m_noteIcon = new QLabel(m_noteView);
    m_noteIcon->setFixedSize(14, 14);
    layout->addWidget(m_noteIcon, 0, Qt::AlignTop);
    m_noteLabel = new QLabel(m_noteView);
    m_noteLabel->setTextFormat(Qt::PlainText);
    m_noteLabel->setWordWrap(true);
    QFont font = m_noteLabel->font();
    font.setPixelSize(11);
    m_noteLabel->setFont(font);
    // The Ignored horizontal policy lets the wrapping label take the row's width instead of
    // demanding the width of its longest line.
    m_noteLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_noteLabel, 1);
    into->addWidget(m_noteView);
    showStandardNote();
}

void ZVMitMToolsViewController::buildEditBar(QLayout* into)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto editButton = [this](const QString& symbol, const QString& description) {
        auto* button = new QToolButton(this);
        button->setText(symbol);
        button->setToolTip(description);
        button->setAccessibleName(description);
        button->setFixedWidth(28);
        button->setAutoRaise(false);
        return button;
    };
    m_addButton = editButton(QStringLiteral("+"), ZVRuleText("board.add_rule", "Add Rule"));
    // A true minus sign (U+2212) rather than a hyphen.
    m_removeButton = editButton(QString(QChar(0x2212)), ZVRuleText("board.remove_selected", "Remove Selected"));
    row->addWidget(m_addButton);
    row->addWidget(m_removeButton);
    row->addSpacing(10);
    m_helpButton = new QToolButton(this);
    m_helpButton->setText(QStringLiteral("?"));
    m_helpButton->setToolTip(ZVRuleText("board.rule_format", "Rule Format"));
    m_helpButton->setAccessibleName(ZVRuleText("board.rule_format", "Rule Format"));
    row->addWidget(m_helpButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    qobject_cast<QBoxLayout*>(into)->addLayout(row);

    // Each click goes to the panel of whichever segment is checked at that moment.
    connect(m_addButton, &QToolButton::clicked, this, [this] { currentPanel()->showAddDialog(); });
    connect(m_removeButton, &QToolButton::clicked, this, [this] { currentPanel()->removeRule(); });
    connect(m_helpButton, &QToolButton::clicked, this, [this] { showFormatHelp(); });
}

void ZVMitMToolsViewController::makePanels()
{
    QPointer<ZVMitMToolsViewController> self(this);
    // In segment order: decrypted hosts, header, body, mock, URL.
    const QList<ZVMitMPanelViewController*> panels{
        new ZVMitMRulesViewController(m_containerView), new ZVHeaderRewriteViewController(m_containerView),
        new ZVBodyRewriteViewController(m_containerView), new ZVMapLocalViewController(m_containerView),
        new ZVURLRewriteViewController(m_containerView)};
    for (ZVMitMPanelViewController* panel : panels) {
        panel->hide();
        // A panel calls back on every selection change and reload, even while hidden; updateBar
        // always reads the current panel's selection.
        panel->setSelectionDidChange([self] {
            if (self)
                self->updateBar();
        });
        m_panels << panel;
    }
}

void ZVMitMToolsViewController::setIdString(const QString& idString)
{
    ZVBoardScreen::setIdString(idString);
    // Every panel keeps its own copy of the id string, so a change must be pushed to all five.
    propagateIdString();
}

void ZVMitMToolsViewController::propagateIdString()
{
    for (ZVMitMPanelViewController* panel : std::as_const(m_panels))
        panel->setIdString(idString());
}

int ZVMitMToolsViewController::selectedSegment() const
{
    return m_tabControl->checkedId();
}

QString ZVMitMToolsViewController::selectedFamily() const
{
    const int segment = selectedSegment();
    // Any out-of-range segment, including -1 when nothing is checked, reads as "mitm"; for
    // example, segment 3 gives "mock".
    return QString::fromLatin1(kFamilies[segment >= 1 && segment < kFamilyCount ? segment : 0]);
}

ZVMitMPanelViewController* ZVMitMToolsViewController::currentPanel() const
{
    const int segment = selectedSegment();
    // The same fallback applies here: an unchecked group (-1) yields the first panel, so the
    // buttons always have a panel to act on.
    return m_panels.at(segment >= 0 && segment < kFamilyCount ? segment : 0);
}

void ZVMitMToolsViewController::selectFamily(int segment)
{
    // A segment outside 0 to 4 has no button and is ignored.
    if (QAbstractButton* button = m_tabControl->button(segment)) {
        button->setChecked(true);
        selectTab();
    }
}

void ZVMitMToolsViewController::selectTab()
{
    // The popover shows the old family's format, so it closes on every switch.
    closeHelpPopover();
    if (m_shownPanel) {
        // Only the shown panel sits in the container's layout; the others stay hidden children of
        // the container.
        m_containerView->layout()->removeWidget(m_shownPanel);
        m_shownPanel->hide();
    }
    ZVMitMPanelViewController* panel = currentPanel();
    m_containerView->layout()->addWidget(panel);
    panel->show();
    m_shownPanel = panel;
    // The panel asks for its list every time it is shown, so a family the user switches back to is
    // refreshed.
    panel->viewWillAppear();
    // The remove button now follows the new panel's selection.
    updateBar();
}

void ZVMitMToolsViewController::viewWillAppear()
{
    // The first showing puts the first family's panel in place, which asks for its list; the
    // window has handed the board id string by then.
    if (!m_shownPanel)
        selectTab();
    updateBar();
}

void ZVMitMToolsViewController::refreshCurrentTab()
{
    currentPanel()->refreshRules();
}

void ZVMitMToolsViewController::updateBar()
{
    // Remove is enabled only while the current panel has a selected row; add and help always stay
    // enabled.
    m_removeButton->setEnabled(currentPanel()->selectedRow() >= 0);
}

void ZVMitMToolsViewController::showFormatHelp()
{
    // The flag is cleared here, so only the one click right after the closing press is swallowed.
    if (m_helpClosedByButton) {
        m_helpClosedByButton = false;
        return;
    }
    // A click while the popover is open closes it instead of opening a second one.
    if (m_helpPopover && m_helpPopover->isVisible()) {
        closeHelpPopover();
        return;
    }
    // The text is the current family's format help, taken when the popover opens.
    auto* popover = new ZVFormatHelpPopover(currentPanel()->formatHelp(), this);
    connect(popover, &ZVFormatHelpPopover::closed, this, [this] {
        // A press on the help button closes the popup before the button sees it; the click
        // that follows must not open it again.
        m_helpClosedByButton = m_helpButton->underMouse() && QApplication::mouseButtons() != Qt::NoButton;
    });
    m_helpPopover = popover;
    popover->showFor(m_helpButton);
}

void ZVMitMToolsViewController::closeHelpPopover()
{
    if (m_helpPopover) {
        // Disconnected before closing, so any closed signal from this close cannot set the flag
        // that the next lines clear.
        m_helpPopover->disconnect(this);
        m_helpPopover->close();
    }
    m_helpPopover = nullptr;
    m_helpClosedByButton = false;
}

void ZVMitMToolsViewController::showStandardNote()
{
    m_warning = false;
    // A text colour at 5% opacity gives a faint fill that follows the theme.
    QColor quiet = palette().color(QPalette::WindowText);
    quiet.setAlphaF(0.05f);
    m_noteView->setFillColor(quiet);
    m_noteIcon->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(14, 14));
    QPalette labelPalette = m_noteLabel->palette();
    labelPalette.setColor(QPalette::WindowText, ZVTrafficPanelView::labelColor(palette(), 2));
    m_noteLabel->setPalette(labelPalette);
    m_noteLabel->setText(ZVRuleText("board.runtime_rules_note",
                              "For this run only: these rules change the running engine. When the profile "
                              "reloads, they go back to the profile's rules."));
}

void ZVMitMToolsViewController::showWarningNote()
{
    m_warning = true;
    m_noteView->setFillColor(warningOrange(0.12));
    m_noteIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(14, 14));
    QPalette labelPalette = m_noteLabel->palette();
    labelPalette.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    m_noteLabel->setPalette(labelPalette);
    m_noteLabel->setText(ZVRuleText("board.runtime_rules_cleared",
                              "The profile was reloaded, and the rules added in this run are gone."));
}

void ZVMitMToolsViewController::changeEvent(QEvent* event)
{
    ZVBoardScreen::changeEvent(event);
    // The note's colours come from the palette: a theme change repaints them.
    if (event->type() == QEvent::PaletteChange && m_noteLabel) {
        if (m_warning)
            showWarningNote();
        else
            showStandardNote();
    }
}

void ZVMitMToolsViewController::runtimeRulesCleared(const zd::Notification& notification)
{
    // The notification comes from every board's processer; only this board's own processer,
    // matched by sender, counts.
    const auto p = ZVDataManager::getProcesserOfId(idString());
    // Another board's engine.
    if (!p || notification.sender != static_cast<const void*>(p.get()))
        return;
    showWarningNote();
    // Example: a warning at generation 1, then another 10 s later at generation 2. At 30 s the
    // first timer sees 2 and does nothing, and the standard note returns at 40 s.
    const quint64 generation = ++m_noteGeneration;
    QPointer<ZVMitMToolsViewController> self(this);
    // The timer holds only the guarded pointer, so a tab closed in the meantime is left alone.
    zd::Queue::main()->after(kWarningDuration, [self, generation] {
        if (self && self->m_noteGeneration == generation)
            self->showStandardNote();
    });
}
