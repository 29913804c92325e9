/*
 * Shows one header text either as a searchable name/value table or as raw text. The setters store
 * the raw text and the summary line, then call parseHeaders. It rebuilds m_allHeaders and the
 * model rows in the same order, so a source row number indexes m_allHeaders directly. refreshUI
 * then applies the search and updates the title, summary and empty label. The search runs through
 * a proxy model that does not sort, so view rows keep source order and map back through
 * mapToSource. The raw pane is loaded only while Raw is chosen, and only when its text has
 * changed.
 */
#include "inspector/detail/ZVHeaderTableViewController.h"

#include "board/ZVSearchField.h"
#include "engine/util/ZVUtils.h"
#include "inspector/detail/ZVDetailTableParts.h"
#include "inspector/detail/ZVSegmentedControl.h"
#include "inspector/detail/ZVSelectableField.h"
#include "inspector/body/ZVSlicedTextEdit.h"
#include "inspector/detail/ZVStringTableModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using namespace ZVDetailTableParts;

ZVHeaderTableViewController::ZVHeaderTableViewController(QWidget* parent) : QWidget(parent)
{
    m_model = new ZVStringTableModel({text("board.name", "Name"), text("board.value", "Value")}, this);
    m_model->setColumnFont(0, monospacedFont(11, QFont::DemiBold));
    m_model->setColumnFont(1, monospacedFont(11, QFont::Normal));
    m_model->setToolTips(true);
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_model);
    // Column -1 filters on every column, so a term matches either a name or a value.
    m_filter->setFilterKeyColumn(-1);
    // The cells show long values cut; the search looks at all of them.
    m_filter->setFilterRole(ZVStringTableModel::FullTextRole);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);

    m_summaryLabel = new ZVSelectableField(this);
    m_summaryLabel->setFont(monospacedFont(11, QFont::Medium));
    m_summaryLabel->setFixedHeight(18);

    auto* titleRow = new QWidget(this);
    buildTitleRow(titleRow);
    buildStructuredView();

    // The sliced pane shows a long line as several, as the body pane does: Qt lays out one line of
    // a megabyte for seconds. Raw text does not wrap; long lines scroll sideways.
    m_rawTextView = new ZVSlicedTextEdit(this);
    m_rawTextView->setFrameShape(QFrame::StyledPanel);
    m_rawTextView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_rawTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_rawTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_rawTextView->setFont(monospacedFont(12, QFont::Normal));
    m_rawTextView->setAttribute(Qt::WA_MacShowFocusRect, false);

    // Stack index 0 is the structured view and index 1 is the raw pane; setMode depends on this
    // order.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_structuredView);
    m_stack->addWidget(m_rawTextView);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_summaryLabel);
    layout->addSpacing(4);
    layout->addWidget(titleRow);
    layout->addSpacing(6);
    layout->addWidget(m_stack, 1);
    // Needs the search field, title label, filter and empty label built above it. With no text
    // yet, the title reads, for example, "Headers (0)".
    refreshUI();
}

ZVHeaderTableViewController::~ZVHeaderTableViewController() = default;

void ZVHeaderTableViewController::buildTitleRow(QWidget* row)
{
    m_titleLabel = makeHeading(text("board.headers", "Headers"), 12, row);

    m_searchField = new ZVSearchField(row);
    m_searchField->setPlaceholderText(text("board.search", "Search"));
    m_searchField->setAccessibleName(m_searchField->placeholderText());
    m_searchField->setFont(systemFont(11));
    m_searchField->setFixedWidth(kSearchWidth);
    // textEdited fires on user typing, not on programmatic text changes, so each keystroke filters
    // the rows again.
    connect(m_searchField, &QLineEdit::textEdited, this, &ZVHeaderTableViewController::refreshUI);

    auto makeButton = [row](const QString& title) {
        auto* button = new QPushButton(title, row);
        button->setFont(systemFont(11));
        button->setAutoDefault(false);
        return button;
    };
    m_copySelectedButton = makeButton(text("board.copy_selected", "Copy Selected"));
    m_allCopyButton = makeButton(text("board.copy_all", "Copy All"));
    connect(m_copySelectedButton, &QPushButton::clicked, this, &ZVHeaderTableViewController::copySelectedHeader);
    connect(m_allCopyButton, &QPushButton::clicked, this, &ZVHeaderTableViewController::copyAllHeaders);

    m_modeControl = new ZVSegmentedControl({text("board.structured", "Structured"), text("board.raw", "Raw")}, row);
    m_modeControl->setSegmentFont(systemFont(11));
    connect(m_modeControl, &ZVSegmentedControl::segmentSelected, this, &ZVHeaderTableViewController::setMode);

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(8);
    layout->addWidget(m_searchField);
    layout->addSpacing(6);
    layout->addWidget(m_copySelectedButton);
    layout->addSpacing(6);
    layout->addWidget(m_allCopyButton);
    layout->addStretch(1);
    layout->addWidget(m_modeControl);
}

void ZVHeaderTableViewController::buildStructuredView()
{
    m_tableView = makeTable(m_filter, {{200}, {500}}, kRowHeight, 120, this);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A double-click copies the current selection, the same as the Copy Selected button.
    connect(m_tableView, &QAbstractItemView::doubleClicked, this,
            &ZVHeaderTableViewController::copySelectedHeader);
    m_emptyLabel = makeEmptyLabel(text("board.no_headers", "No headers"), this);
    m_structuredView = overlay(m_tableView, m_emptyLabel, this);
}

void ZVHeaderTableViewController::setHeaderString(const QString& headerString, const QString& requestLine)
{
    m_rawHeaderString = headerString;
    m_requestOrResponseLine = requestLine;
    parseHeaders();
}

void ZVHeaderTableViewController::setResponseHeaderString(const QString& headerString, const QString& responseLine)
{
    setHeaderString(headerString, responseLine);
}

void ZVHeaderTableViewController::setHeaderModified(bool modified)
{
    m_headerModified = modified;
    // Parses the same text again and refreshes, so the title gains or loses the Modified mark and
    // its tooltip.
    parseHeaders();
}

void ZVHeaderTableViewController::parseHeaders()
{
    m_allHeaders = ZVHeaderText::parseHeaders(m_rawHeaderString);
    QList<QStringList> rows;
    rows.reserve(m_allHeaders.size());
    for (const ZVHeaderEntry& entry : std::as_const(m_allHeaders))
        rows.append({entry.name, entry.value});
    m_model->setRows(rows);
    refreshUI();
}

QList<ZVHeaderEntry> ZVHeaderTableViewController::headers() const
{
    QList<ZVHeaderEntry> shown;
    for (int row = 0; row < m_filter->rowCount(); ++row)
        shown.append(m_allHeaders.at(m_filter->mapToSource(m_filter->index(row, 0)).row()));
    return shown;
}

void ZVHeaderTableViewController::refreshUI()
{
    // The term is trimmed, so a search of only spaces counts as no search and the title shows no
    // total.
    const QString search = m_searchField->text().trimmed();
    m_filter->setFilterFixedString(search);

    const qsizetype shown = m_filter->rowCount();
    // For example, if a search keeps 3 of 10 headers, the title is "Headers (3/10)"; with the
    // modified flag set it becomes "Headers (3/10) · Modified".
    m_titleLabel->setText(ZVHeaderText::title(shown, m_allHeaders.size(), !search.isEmpty(), m_headerModified));
    m_titleLabel->setToolTip(m_headerModified ? text("board.modified_by_a_rule_the_header_values_are_the",
                                                     "Modified by a rule; the header values are the ones the "
                                                     "engine recorded.")
                                              : QString());
    m_summaryLabel->setValue(m_requestOrResponseLine);
    // The hidden raw pane gets its text when Raw is chosen.
    if (!m_showingStructured)
        showRawText();
    updateEmptyLabel();
}

void ZVHeaderTableViewController::showRawText()
{
    // Compared with the text last given, not with what the pane shows: the pane turns CR LF into
    // one line break and splits long lines, so its text never equals the raw one, and a search
    // keystroke would load the whole text again.
    if (m_rawShown && *m_rawShown == m_rawHeaderString)
        return;
    // m_rawShown is recorded before loading. Because it starts empty, the first call always loads,
    // even when the text is empty.
    m_rawShown = m_rawHeaderString;
    m_rawTextView->replaceText(m_rawHeaderString);
}

void ZVHeaderTableViewController::updateEmptyLabel()
{
    // Hidden in Raw mode. Shown in Structured mode when the filter leaves no row, either because
    // there are no headers or because none match the search.
    m_emptyLabel->setVisible(m_showingStructured && m_filter->rowCount() == 0);
}

void ZVHeaderTableViewController::setMode(int segment)
{
    // Any segment other than 0 means Raw.
    m_showingStructured = segment == 0;
    m_modeControl->setSelectedIndex(segment == 0 ? 0 : 1);
    m_stack->setCurrentIndex(m_showingStructured ? 0 : 1);
    // The raw pane ignores the search, so the field is disabled there. The filter string stays
    // applied and takes effect again when Structured is chosen.
    m_searchField->setEnabled(m_showingStructured);
    if (!m_showingStructured)
        showRawText();
    updateEmptyLabel();
}

void ZVHeaderTableViewController::copySelectedHeader()
{
    if (!m_showingStructured) {
        ZVUtils::writeToPasteBoard(m_rawHeaderString);
        return;
    }
    QList<int> rows;
    for (const QModelIndex& index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty())
        return;
    // Rows are sorted so the copy follows table order, not the order in which rows were selected.
    std::sort(rows.begin(), rows.end());
    QList<ZVHeaderEntry> selected;
    for (int row : std::as_const(rows))
        selected.append(m_allHeaders.at(m_filter->mapToSource(m_filter->index(row, 0)).row()));
    ZVUtils::writeToPasteBoard(ZVHeaderText::copyText(selected));
}

void ZVHeaderTableViewController::copyAllHeaders()
{
    // In Structured mode this copies every parsed header as "Name: value" lines, including those
    // the search hides. In Raw mode it copies the text as received.
    ZVUtils::writeToPasteBoard(m_showingStructured ? ZVHeaderText::copyText(m_allHeaders) : m_rawHeaderString);
}
