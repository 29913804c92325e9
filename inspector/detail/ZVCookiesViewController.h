#pragma once

#include "inspector/detail/ZVHeaderText.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QTableView;
class ZVStringTableModel;

// The "Cookies" view of the inspector's header tabs: the cookies of the Cookie lines (request tab)
// or of the Set-Cookie lines (response tab) as a table of name, value, domain, path and
// attributes. One direction shows, chosen by the inspector before it hands over the text.
// Main thread only.
class ZVCookiesViewController : public QWidget {
    Q_OBJECT
public:
    enum DisplayMode { RequestOnly = 1, ResponseOnly = 2 };
    static constexpr int kRowHeight = 20;

    explicit ZVCookiesViewController(QWidget* parent = nullptr);

    void showRequestCookiesOnly();
    void showResponseCookiesOnly();
    int displayMode() const { return m_displayMode; }

    void setRequestHeaders(const QString& headerString);
    void setResponseHeaders(const QString& headerString);

    const QList<ZVCookieRow>& requestCookies() const { return m_request.cookies; }
    const QList<ZVCookieRow>& responseCookies() const { return m_response.cookies; }

    QLabel* requestTitleLabel() const { return m_request.title; }
    QLabel* responseTitleLabel() const { return m_response.title; }
    QTableView* requestTable() const { return m_request.table; }
    QTableView* responseTable() const { return m_response.table; }
    QLabel* requestEmptyLabel() const { return m_request.emptyLabel; }
    QLabel* responseEmptyLabel() const { return m_response.emptyLabel; }

private:
    struct Section {
        QList<ZVCookieRow> cookies;
        ZVStringTableModel* model = nullptr;
        QLabel* title = nullptr;
        QWidget* body = nullptr;  // the table with its empty label
        QTableView* table = nullptr;
        QLabel* emptyLabel = nullptr;
    };
    void buildSection(Section& section, const QString& title, const QString& emptyText);
    void fill(Section& section, const QString& headerString, bool request);
    void applyDisplayMode();
    void updateEmptyLabels();

    int m_displayMode = 0;
    Section m_request;
    Section m_response;
};
