/*
 * Shows the request URL's query items as a two-column key and value table, with a heading above it
 * and an empty-state label laid over it. The constructor builds the heading, model, table and
 * label once. setURLString is the only refill. Each call replaces all the model's rows and shows
 * the label only when no item was found.
 */
#include "inspector/detail/ZVQueryParamsViewController.h"

#include "engine/localization/ZVLocalization.h"
#include "inspector/detail/ZVDetailTableParts.h"
#include "inspector/detail/ZVStringTableModel.h"

#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

using namespace ZVDetailTableParts;

ZVQueryParamsViewController::ZVQueryParamsViewController(QWidget* parent) : QWidget(parent)
{
    const QString title =
        ZVLocalization::stringForKey(QStringLiteral("board.query_parameters"), QStringLiteral("Query Parameters"));
    m_heading = makeHeading(title, 12, this);
    m_model = new ZVStringTableModel(
        {ZVLocalization::stringForKey(QStringLiteral("board.key"), QStringLiteral("Key")),
         ZVLocalization::stringForKey(QStringLiteral("board.value"), QStringLiteral("Value"))},
        this);
    m_tableView = makeTable(m_model, {{180}, {300}}, 20, 120, this);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_emptyLabel = makeEmptyLabel(ZVLocalization::stringForKey(QStringLiteral("board.no_query_parameters"),
                                                               QStringLiteral("No query parameters")),
                                  this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_heading);
    layout->addSpacing(6);
    // Stretch factor 1 gives the table and its overlaid label all the height left below the
    // heading and the 6-pixel gap.
    layout->addWidget(overlay(m_tableView, m_emptyLabel, this), 1);
}

void ZVQueryParamsViewController::setURLString(const QString& urlString)
{
    // A URL that ofURL cannot read (nullopt) is treated like one without a query: params() becomes
    // empty, the table clears and the empty label shows.
    m_params = ZVQueryParams::ofURL(urlString).value_or(QList<ZVQueryParam>());
    QList<QStringList> rows;
    rows.reserve(m_params.size());
    for (const ZVQueryParam& p : std::as_const(m_params))
        rows.append({p.key, p.value});
    m_model->setRows(rows);
    // m_params and the model rows are refilled together, so params() always matches what the table
    // shows.
    m_emptyLabel->setVisible(m_params.isEmpty());
}
