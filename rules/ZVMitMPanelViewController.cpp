/*
 * Supplies the table, column fitting, selection reporting and sheet handling shared by the rule
 * panels. loadTableWithColumns takes ownership of the model and builds a single-row-selection
 * table using the centred cell delegate. It keeps each column's share of the width and watches the
 * viewport so that fitColumns can refit the columns on resize. Selection changes and reloads are
 * both passed to the m_selectionDidChange callback. A sheet is presented only after any earlier
 * one is dismissed, with the virtual sheetAddAction as its add action. The processer is looked up
 * by m_idString each time it is needed.
 */
#include "rules/ZVMitMPanelViewController.h"

#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "rules/ZVMitMCenteredCell.h"
#include "rules/ZVRuleDialog.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A rule table whose selection goes with its rule: Qt's views in single selection select a
// neighbour when the selected row is removed, and "Remove" would then act on a rule the user
// never chose.
class RuleTableView : public QTableView {
public:
    using QTableView::QTableView;

protected:
    // The selection is cleared only when the current row lies inside the removed range under the
    // same parent, and before the base handler can move it to a neighbour.
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override
    {
        const QModelIndex current = currentIndex();
        if (current.isValid() && current.parent() == parent && current.row() >= start && current.row() <= end)
            selectionModel()->clear();
        QTableView::rowsAboutToBeRemoved(parent, start, end);
    }
};

} // namespace

ZVMitMPanelViewController::ZVMitMPanelViewController(QWidget* parent) : QWidget(parent)
{
    resize(600, 400);
}

ZVMitMPanelViewController::~ZVMitMPanelViewController()
{
    // The sheet is a child window: closing it here keeps it from outliving its panel's state.
    if (m_sheet)
        m_sheet->deleteLater();
}

// Must run before reloadTable, which uses m_model without checking it; eventFilter and selectedRow
// check the table for null.
void ZVMitMPanelViewController::loadTableWithColumns(ZVRuleTableModel* model)
{
    m_model = model;
    // Owned by the panel from here on, so the model is deleted with the panel.
    m_model->setParent(this);
    m_tableView = new RuleTableView(this);
    m_tableView->setModel(m_model);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing opens only on a double click or the edit key, and the delegate hands the edit to its
    // commit handler.
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setShowGrid(false);
    m_tableView->setWordWrap(false);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are a fixed kRowHeight, which the centred cell's layout relies on.
    m_tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = m_tableView->horizontalHeader();
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(kMinimumColumnWidth);
    header->setHighlightSections(false);
    m_cell = new ZVMitMCenteredCell(m_tableView);
    m_tableView->setItemDelegate(m_cell);
    // The shares are read once here, so the model's column set is taken to be fixed.
    for (const ZVRuleTableModel::Column& column : m_model->columns())
        m_columnShares << column.share;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);

    // The visible width decides the columns; nothing else refits them, so a dragged column
    // keeps its width until the table's width changes.
    m_tableView->viewport()->installEventFilter(this);
    // Connected only after setModel, because setting a model gives the view a new selection model.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(); });
}

bool ZVMitMPanelViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Only viewport resizes refit the columns; the event still goes on to the base filter.
    if (m_tableView && watched == m_tableView->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QWidget::eventFilter(watched, event);
}

QList<int> ZVMitMPanelViewController::fittedWidths(double width, const QList<double>& shares)
{
    QList<int> widths;
    if (shares.isEmpty())
        return widths;
    // The spacing for every column is taken off first. Example: for a usable width of 500 and
    // shares 0.16, 0.32 and 0.24 before the last column, the widths are 80, 160 and 120 when none
    // falls below the minimum.
    const double usable = width - double(shares.size()) * kColumnSpacing;
    double sum = 0;
    for (qsizetype i = 0; i + 1 < shares.size(); ++i) {
        const double w = std::max(double(kMinimumColumnWidth), std::floor(shares.at(i) * usable));
        widths << int(w);
        sum += w;
    }
    // The last column takes what is left: 500 - 360 = 140 in the example, so floor rounding is
    // absorbed here. Raising a column to the minimum can make the total exceed the usable width.
    widths << int(std::max(double(kMinimumColumnWidth), std::floor(usable - sum)));
    return widths;
}

void ZVMitMPanelViewController::fitColumns()
{
    const double width = m_tableView->viewport()->width();
    // Skips a viewport under 1 px wide, and any width within half a pixel of the last fit, so a
    // column the user dragged keeps its width.
    if (width < 1 || std::abs(width - m_fittedWidth) < 0.5)
        return;
    m_fittedWidth = width;
    const QList<int> widths = fittedWidths(width, m_columnShares);
    for (qsizetype i = 0; i < widths.size(); ++i)
        m_tableView->setColumnWidth(int(i), widths.at(i));
}

int ZVMitMPanelViewController::selectedRow() const
{
    // -1 before the table exists or when nothing is selected; with single selection at most one
    // row is selected.
    if (!m_tableView)
        return -1;
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ZVMitMPanelViewController::selectionChanged()
{
    // The callback is optional and may be unset.
    if (m_selectionDidChange)
        m_selectionDidChange();
}

void ZVMitMPanelViewController::reloadTable(const QJsonArray& rules)
{
    m_model->setRules(rules);
    // Listeners are told after every reload, whether or not the selection model signalled a
    // change.
    selectionChanged();
}

void ZVMitMPanelViewController::viewWillAppear()
{
    // The rules are requested again each time the panel is about to be shown.
    refreshRules();
}

std::shared_ptr<ZVDataProcesser> ZVMitMPanelViewController::processer() const
{
    // Looked up on every call, so the result may be null when no processer has this id.
    return ZVDataManager::getProcesserOfId(m_idString);
}

bool ZVMitMPanelViewController::isConnected() const
{
    const auto p = processer();
    // No processer counts as not connected.
    return p && p->connectStatus() == ZVDataProcesser::StatusConnected;
}

void ZVMitMPanelViewController::presentSheet(ZVRuleSheet* sheet)
{
    // An earlier sheet is closed first, so only one sheet is open at a time.
    dismissSheet();
    m_sheet = sheet;
    // The sheet's add action calls the subclass's sheetAddAction, which reads the sheet's fields.
    sheet->setAddAction([this] { sheetAddAction(); });
    sheet->open();
}

void ZVMitMPanelViewController::dismissSheet()
{
    // Nothing happens when no sheet is open.
    if (m_sheet)
        m_sheet->close();
}
