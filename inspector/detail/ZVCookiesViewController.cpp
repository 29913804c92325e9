/*
 * Shows two cookie tables, request and response, each a title above a table with an empty-state
 * label laid over it. The constructor builds both sections and shows both of them. A show…Only
 * call hides the other direction. The set…Headers calls parse header text into that section's
 * cookie list, which fills the table rows. Whether a section's empty label shows depends on that
 * list and on the display mode, so the labels are updated after every fill and every mode change.
 */
#include "inspector/detail/ZVCookiesViewController.h"

#include "inspector/detail/ZVDetailTableParts.h"
#include "inspector/detail/ZVStringTableModel.h"

#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

using namespace ZVDetailTableParts;

ZVCookiesViewController::ZVCookiesViewController(QWidget* parent) : QWidget(parent)
{
    buildSection(m_request, text("board.request_cookies", "Request Cookies"),
                 text("board.no_request_cookies", "No request cookies"));
    buildSection(m_response, text("board.response_cookies", "Response Cookies"),
                 text("board.no_response_cookies", "No response cookies"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 0);
    layout->setSpacing(0);
    // Each section is its title, 4 px of space, then its body with stretch 1, so when both show
    // they share the spare height.
    for (Section* section : {&m_request, &m_response}) {
        layout->addWidget(section->title);
        layout->addSpacing(4);
        layout->addWidget(section->body, 1);
    }
    // m_displayMode is still 0 here, neither RequestOnly nor ResponseOnly, so both sections start
    // visible.
    applyDisplayMode();
}

void ZVCookiesViewController::buildSection(Section& section, const QString& title, const QString& emptyText)
{
    section.model = new ZVStringTableModel({text("board.name", "Name"), text("board.value", "Value"),
                                            text("board.domain", "Domain"), text("board.path", "Path"),
                                            text("board.attributes", "Attributes")},
                                           this);
    section.title = makeHeading(title, 12, this);
    // One width per model column, in header order: name 140, value 200, domain 120, path 100,
    // attributes 120. The last column then stretches to the table's width.
    section.table = makeTable(section.model, {{140}, {200}, {120}, {100}, {120}}, kRowHeight, 100, this);
    section.table->setSelectionMode(QAbstractItemView::SingleSelection);
    section.emptyLabel = makeEmptyLabel(emptyText, this);
    section.body = overlay(section.table, section.emptyLabel, this);
}

void ZVCookiesViewController::showRequestCookiesOnly()
{
    m_displayMode = RequestOnly;
    applyDisplayMode();
}

void ZVCookiesViewController::showResponseCookiesOnly()
{
    m_displayMode = ResponseOnly;
    applyDisplayMode();
}

void ZVCookiesViewController::setRequestHeaders(const QString& headerString)
{
    fill(m_request, headerString, true);
}

void ZVCookiesViewController::setResponseHeaders(const QString& headerString)
{
    fill(m_response, headerString, false);
}

void ZVCookiesViewController::fill(Section& section, const QString& headerString, bool request)
{
    // The request section reads only Cookie lines and the response section only Set-Cookie lines.
    // Each cookie becomes one row with its fields in the model's column order.
    section.cookies = ZVHeaderText::parseCookies(headerString, request, !request);
    QList<QStringList> rows;
    rows.reserve(section.cookies.size());
    for (const ZVCookieRow& c : std::as_const(section.cookies))
        rows.append({c.name, c.value, c.domain, c.path, c.attrs});
    section.model->setRows(rows);
    // The empty label depends on the cookie count, so it is updated after every fill.
    updateEmptyLabels();
}

void ZVCookiesViewController::applyDisplayMode()
{
    // Before a direction is chosen both sections stand, one above the other.
    const bool request = m_displayMode != ResponseOnly;
    const bool response = m_displayMode != RequestOnly;
    m_request.title->setVisible(request);
    m_request.body->setVisible(request);
    m_response.title->setVisible(response);
    m_response.body->setVisible(response);
    updateEmptyLabels();
}

void ZVCookiesViewController::updateEmptyLabels()
{
    // A label shows only over a visible section that has no cookies. For example, in ResponseOnly
    // mode with no Set-Cookie line, the request label is hidden and the response label shows.
    m_request.emptyLabel->setVisible(m_displayMode != ResponseOnly && m_request.cookies.isEmpty());
    m_response.emptyLabel->setVisible(m_displayMode != RequestOnly && m_response.cookies.isEmpty());
}
