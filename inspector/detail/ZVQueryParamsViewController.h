#pragma once

#include "engine/util/ZVQueryParams.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QTableView;
class ZVStringTableModel;

// The "Query Parameters" view of the inspector's request header tab: the request URL's query
// items, one row each in URL order, names and values decoded. Main thread only.
class ZVQueryParamsViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZVQueryParamsViewController(QWidget* parent = nullptr);

    void setURLString(const QString& urlString);
    const QList<ZVQueryParam>& params() const { return m_params; }

    QLabel* headingLabel() const { return m_heading; }
    QTableView* tableView() const { return m_tableView; }
    QLabel* emptyLabel() const { return m_emptyLabel; }

private:
    QList<ZVQueryParam> m_params;
    ZVStringTableModel* m_model = nullptr;
    QLabel* m_heading = nullptr;
    QTableView* m_tableView = nullptr;
    QLabel* m_emptyLabel = nullptr;
};
