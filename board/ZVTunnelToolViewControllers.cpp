/*
 * Builds the Active and Recent tool strips. Each constructor makes its buttons, wires their clicks
 * to the matching action and places them at the strip's left end. Every action forwards to the
 * delegate when there is one and logs an event either way.
 */
#include "board/ZVTunnelToolViewControllers.h"

#include "engine/localization/ZVBoard.h"
#include "engine/localization/ZVLocalization.h"

#include <QPushButton>

namespace {

QPushButton* reloadButtonFor(QWidget* strip)
{
    // Each strip gets its own button parented to it; the object name lets the button be found by
    // name.
    auto* button = new QPushButton(ZVLocalization::stringForKey(QStringLiteral("board.reload"),
                                                                QStringLiteral("Reload")),
                                   strip);
    button->setObjectName(QStringLiteral("reloadButton"));
    return button;
}

// The strip's buttons sit at its left end, 10 pt in and 10 pt apart, vertically centred.
void placeLeading(QHBoxLayout* layout, const QList<QPushButton*>& buttons)
{
    const QMargins m = layout->contentsMargins();
    // Only the left margin changes; the layout's other margins stay as they were.
    layout->setContentsMargins(10, m.top(), m.right(), m.bottom());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (QPushButton* b : buttons)
        row->addWidget(b, 0, Qt::AlignVCenter);
    // Inserting at index 0 puts the button row ahead of anything already in the tool layout.
    layout->insertLayout(0, row);
}

} // namespace

ZVCurTunToolViewController::ZVCurTunToolViewController(QWidget* parent) : ZVBaseToolViewController(parent)
{
    m_reloadButton = reloadButtonFor(this);
    connect(m_reloadButton, &QPushButton::clicked, this, [this] { reloadAction(); });
    placeLeading(toolLayout(), {m_reloadButton});
}

void ZVCurTunToolViewController::reloadAction()
{
    // With no delegate the call is skipped, but the event is still logged.
    if (ZVBaseToolDelegate* d = delegate())
        d->reloadTunnels();
    ZVBoard::logEvent(QStringLiteral("tunnels_reloaded"),
                      QVariantMap{{QStringLiteral("scope"), QStringLiteral("current")}});
}

ZVRecTunToolViewController::ZVRecTunToolViewController(QWidget* parent) : ZVBaseToolViewController(parent)
{
    m_cleanButton = new QPushButton(
        ZVLocalization::stringForKey(QStringLiteral("board.clean"), QStringLiteral("Clean")), this);
    m_cleanButton->setObjectName(QStringLiteral("cleanButton"));
    m_reloadButton = reloadButtonFor(this);
    connect(m_cleanButton, &QPushButton::clicked, this, [this] { cleanAction(); });
    connect(m_reloadButton, &QPushButton::clicked, this, [this] { reloadAction(); });
    // The list order sets the on-screen order: Clean, then Reload.
    placeLeading(toolLayout(), {m_cleanButton, m_reloadButton});
}

void ZVRecTunToolViewController::reloadAction()
{
    if (ZVBaseToolDelegate* d = delegate())
        d->reloadTunnels();
    ZVBoard::logEvent(QStringLiteral("tunnels_reloaded"),
                      QVariantMap{{QStringLiteral("scope"), QStringLiteral("recent")}});
}

void ZVRecTunToolViewController::cleanAction()
{
    if (ZVBaseToolDelegate* d = delegate())
        d->cleanRecord();
    ZVBoard::logEvent(QStringLiteral("traffic_history_cleared"));
}
