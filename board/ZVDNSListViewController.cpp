/*
 * Shows the DNS records of the processer identified by m_idString in a sortable table above a bar
 * with remove, refresh and purge controls. reloadData() reads the records and filter from the
 * processer, builds the rows with ZVDNSListModel::rows, restores the selection by domain, and
 * resizes rows so wrapped addresses fit. Notifications for filter changes and DNS refreshes
 * trigger a reload. Selection changes enable the remove button and remember the domain. Buttons
 * and the context menu forward to the processer. viewWillAppear and viewDidDisappear switch the
 * processer's automatic refresh on and off.
 */
#include "board/ZVDNSListViewController.h"

#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/util/ZVUtils.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <climits>

namespace {

// The same font is used by the delegate to paint cells and by rowHeight to measure them. If the
// two differed, wrapped addresses would be cut off or padded.
QFont cellFont()
{
    QFont font;
    font.setPixelSize(13);
    return font;
}

// The table's one cell painter: text at the top of the cell, cut at its tail, except the
// addresses, which wrap at word boundaries.
class ZVDNSCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->font = cellFont();
        option->displayAlignment = Qt::AlignLeft | Qt::AlignTop;
        // Only the address column wraps. Its row height comes from updateRowHeights, so eliding it
        // would hide addresses that the height already makes room for.
        if (index.column() == ZVDNSListModel::IPsColumn) {
            option->features |= QStyleOptionViewItem::WrapText;
            option->textElideMode = Qt::ElideNone;
        } else {
            option->features &= ~QStyleOptionViewItem::WrapText;
            option->textElideMode = Qt::ElideRight;
        }
    }
};

} // namespace

ZVDNSListViewController::ZVDNSListViewController(QWidget* parent) : QWidget(parent)
{
    m_model = new ZVDNSListModel(this);
    m_tableView = new QTableView(this);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new ZVDNSCellDelegate(m_tableView));
    m_tableView->setFocusPolicy(Qt::ClickFocus);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setWordWrap(true);
    m_tableView->setShowGrid(true);
    m_tableView->setGridStyle(Qt::SolidLine);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_tableView->verticalHeader()->setMinimumSectionSize(20);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);

    QHeaderView* header = m_tableView->horizontalHeader();
    header->setSectionsMovable(false);
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(ZVDNSListModel::TypeColumn, QHeaderView::Fixed);
    header->resizeSection(ZVDNSListModel::TypeColumn, 70);
    header->resizeSection(ZVDNSListModel::DomainColumn, 250);
    header->resizeSection(ZVDNSListModel::IPsColumn, 250);
    header->resizeSection(ZVDNSListModel::TTLColumn, 70);
    header->resizeSection(ZVDNSListModel::DNSColumn, 120);
    header->resizeSection(ZVDNSListModel::CommentColumn, 120);
    // Until the user sorts, the rows keep the processer's order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    m_tableView->setSortingEnabled(true);
    // The address column's width sets the wrap width, so resizing it changes how many lines each
    // row needs.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int) {
        if (section == ZVDNSListModel::IPsColumn)
            updateRowHeights();
    });
    // A sort reorders rows, while vertical header sections are sized by position, so heights must
    // be recomputed after each layout change.
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] { updateRowHeights(); });
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { rowChangeAction(); });
    connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = m_tableView->indexAt(pos);
        if (QMenu* menu = contextMenuForRow(index.isValid() ? index.row() : -1))
            menu->popup(m_tableView->viewport()->mapToGlobal(pos));
    });

    m_bottomBar = new QWidget(this);
    m_delButton = new QToolButton(m_bottomBar);
    m_delButton->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_delButton->setAutoRaise(true);
    m_delButton->setAccessibleName(ZVLocalization::text("board.remove", "Remove"));
    m_delButton->setToolTip(m_delButton->accessibleName());
    m_delButton->setEnabled(false);
    connect(m_delButton, &QToolButton::clicked, this, [this] { delAction(); });
    m_refreshButton = new QToolButton(m_bottomBar);
    m_refreshButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setAccessibleName(ZVLocalization::text("board.refresh", "Refresh"));
    m_refreshButton->setToolTip(m_refreshButton->accessibleName());
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { refreshAction(); });
    m_purgeButton = new QPushButton(ZVLocalization::text("board.purge_dns_cache", "Purge DNS Cache"), m_bottomBar);
    connect(m_purgeButton, &QPushButton::clicked, this, [this] { purgeAction(); });

    auto& center = zd::NotificationCenter::defaultCenter();
    // The notification callbacks check the QPointer and skip the reload once the controller has
    // been destroyed.
    QPointer<ZVDNSListViewController> self(this);
    for (const QString& name : {kZQFilterStringChanged, kZQDNSRefreshed})
        m_observers.push_back(center.addObserver(name, nullptr, [self](const zd::Notification&) {
            if (self)
                self->reloadData();
        }));
}

ZVDNSListViewController::~ZVDNSListViewController() = default;

std::shared_ptr<ZVDataProcesser> ZVDNSListViewController::processer() const
{
    // Looked up on each call and may be null. Every caller checks the result before use.
    return ZVDataManager::getProcesserOfId(m_idString);
}

void ZVDNSListViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    // The bottom 30 pixels hold the button bar and the table takes the rest. For a height of 400,
    // the table spans 0–370 and the bar spans 370–400. Heights below 30 are clamped to 0.
    m_tableView->setGeometry(0, 0, w, std::max(0, h - 30));
    m_bottomBar->setGeometry(0, std::max(0, h - 30), w, 30);
    // Places a widget at its size hint, centred vertically in the 30-pixel bar, and returns its
    // right edge. Remove starts at x 10 and refresh starts 5 pixels after it; for example, a
    // 24-wide remove button puts refresh at x 39.
    const auto centred = [](QWidget* view, int left) {
        const QSize size = view->sizeHint();
        view->setGeometry(left, (30 - size.height()) / 2, size.width(), size.height());
        return left + size.width();
    };
    const int afterDel = centred(m_delButton, 10);
    centred(m_refreshButton, afterDel + 5);
    const QSize purge = m_purgeButton->sizeHint();
    // Purge is right-aligned with a 10-pixel margin.
    m_purgeButton->setGeometry(w - 10 - purge.width(), (30 - purge.height()) / 2, purge.width(), purge.height());
}

// --- Rows ---

void ZVDNSListViewController::reloadData()
{
    const auto p = processer();
    const QList<ZVDNSInfoPtr> records = p ? p->dnsInfos() : QList<ZVDNSInfoPtr>();
    const QString search = p ? p->filterString() : QString();
    // Passing the model's current sort keeps the header's chosen order across reloads.
    const QList<ZVDNSInfoPtr> rows = ZVDNSListModel::rows(records, search, m_filterType, m_model->sortOrder());
    // The rows and the table change together, so nothing reads a row the table does not have.
    m_reloading = true;
    m_model->setRecords(rows);
    updateRowHeights();
    int row = -1;
    // The selection is restored by domain, not by row, because filtering or sorting may move the
    // record. If the record is gone, the remembered domain is dropped.
    if (!m_selectedDomain.isEmpty()) {
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [this](const ZVDNSInfoPtr& r) { return r->domain() == m_selectedDomain; });
        if (found != rows.end())
            row = int(found - rows.begin());
        else
            m_selectedDomain.clear();
    }
    if (row >= 0)
        selectRow(row);
    m_reloading = false;
    // Runs once, after the guard is lifted, so the remove button and m_selectedDomain match the
    // final selection.
    rowChangeAction();
}

int ZVDNSListViewController::rowHeight(const QString& ipsText, int width)
{
    // One measurement serves every list of the process.
    static const QFontMetrics metrics(cellFont());
    // The very tall bounding rectangle leaves the height unconstrained, so only the width decides
    // the wrapping. A width of at least 1 stops a collapsed column from giving a zero-width
    // rectangle.
    const QRect needed = metrics.boundingRect(QRect(0, 0, std::max(1, width), INT_MAX / 2),
                                              Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, ipsText);
    // Adds 10 pixels of padding and never goes below 20, the vertical header's minimum section
    // size. For example, a measured height of 16 gives 26, and a measured height of 8 gives 20.
    return std::max(20, needed.height() + 10);
}

void ZVDNSListViewController::updateRowHeights()
{
    const int width = m_tableView->horizontalHeader()->sectionSize(ZVDNSListModel::IPsColumn);
    QHeaderView* rows = m_tableView->verticalHeader();
    const auto& records = m_model->records();
    for (int r = 0; r < records.size(); ++r)
        rows->resizeSection(r, rowHeight(records.at(r)->ipsString(), width));
}

void ZVDNSListViewController::selectRow(int row)
{
    // ClearAndSelect with Rows keeps single selection over the whole row. Moving the current index
    // with NoUpdate leaves that selection as it is.
    m_tableView->selectionModel()->select(m_model->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tableView->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
}

ZVDNSInfoPtr ZVDNSListViewController::selectedRecord() const
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_model->recordAt(rows.first().row());
}

void ZVDNSListViewController::rowChangeAction()
{
    // Selection signals raised while reloadData rebuilds the rows are ignored. Reacting to them
    // would overwrite m_selectedDomain before the selection is restored.
    if (m_reloading)
        return;
    const ZVDNSInfoPtr record = selectedRecord();
    if (!record) {
        m_selectedDomain.clear();
    } else {
        m_selectedDomain = record->domain();
    }
    // Removal is for the selected record, and only a Dynamic one can be removed.
    m_delButton->setEnabled(record && record->type() == ZVDNSType::Dynamic);
}

// --- Appearance ---

void ZVDNSListViewController::viewWillAppear()
{
    // The first refresh is requested only when the table is empty, so returning to a filled list
    // does not force one.
    if (m_model->rowCount() == 0)
        refreshAction();
    if (const auto p = processer())
        p->autoDNSRefresh(true);
}

void ZVDNSListViewController::viewDidDisappear()
{
    // Paired with viewWillAppear, so automatic refresh runs only while the list is shown.
    if (const auto p = processer())
        p->autoDNSRefresh(false);
}

// --- Commands ---

void ZVDNSListViewController::refreshAction()
{
    if (const auto p = processer())
        p->refreshDNSRecord();
}

void ZVDNSListViewController::purgeAction()
{
    if (const auto p = processer())
        p->purgeDNSRecord();
}

void ZVDNSListViewController::delAction()
{
    const ZVDNSInfoPtr record = selectedRecord();
    const auto p = processer();
    // Removal goes by the selected record's domain. The Dynamic check lives only in enabling the
    // button and in building the menu.
    if (record && p)
        p->removeDNSRecordOfDomain(record->domain());
}

void ZVDNSListViewController::setFilterString()
{
    const ZVDNSInfoPtr record = selectedRecord();
    const auto p = processer();
    // Makes the selected domain the filter. The processer's filter-change notification then
    // reloads this list.
    if (record && p)
        p->setFilterString(record->domain());
}

void ZVDNSListViewController::copyDomainAction()
{
    if (const ZVDNSInfoPtr record = selectedRecord())
        ZVUtils::writeToPasteBoard(record->domain());
}

void ZVDNSListViewController::copyIPsAction()
{
    // The addresses as the record holds them: no brackets around IPv6 ones.
    if (const ZVDNSInfoPtr record = selectedRecord())
        ZVUtils::writeToPasteBoard(record->ips().join(QStringLiteral(", ")));
}

void ZVDNSListViewController::copyServerAction()
{
    if (const ZVDNSInfoPtr record = selectedRecord())
        ZVUtils::writeToPasteBoard(record->dns());
}

QMenu* ZVDNSListViewController::contextMenuForRow(int row)
{
    const ZVDNSInfoPtr record = m_model->recordAt(row);
    // A click outside any row has index -1, which recordAt maps to null, so no menu is shown.
    if (!record)
        return nullptr;
    // The menu's actions read selectedRecord(), so the clicked row is selected first to make them
    // act on it.
    selectRow(row);
    auto* menu = new QMenu(this);
    // The menu is popped up without an owner keeping a pointer to it, so it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // An engine's domain is plain text: no "&" becomes a mnemonic.
    QString domain = record->domain();
    domain.replace(u'&', QStringLiteral("&&"));
    // The delete entry appears only for Dynamic records, the same rule that enables the remove
    // button.
    if (record->type() == ZVDNSType::Dynamic) {
        menu->addAction(ZVFormat::format(ZVLocalization::text("board.delete_dns_record_of", "Delete DNS Record of %@"), {domain}),
                        this, [this] { delAction(); });
        menu->addSeparator();
    }
    menu->addAction(ZVFormat::format(ZVLocalization::text("board.set_filter_to", "Set Filter to %@"), {domain}), this,
                    [this] { setFilterString(); });
    menu->addSeparator();
    menu->addAction(ZVLocalization::text("board.copy_domain", "Copy Domain"), this, [this] { copyDomainAction(); });
    menu->addAction(ZVLocalization::text("board.copy_ips", "Copy IPs"), this, [this] { copyIPsAction(); });
    menu->addAction(ZVLocalization::text("board.copy_dns_server", "Copy DNS Server"), this, [this] { copyServerAction(); });
    return menu;
}
