#pragma once

#include "board/ZVDNSListModel.h"
#include "platform/NotificationCenter.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
class ZVDataProcesser;

// The DNS screen's record table with its bottom bar (remove, refresh, "Purge DNS Cache") and its
// context menu. The rows are the processer's DNS records narrowed by the board's search text (in
// the domain only) and the type chosen in the sidebar, in the order the user last sorted by. It
// reloads on every DNS list and search change, also while its tab is hidden, and selects the
// remembered domain again after each reload.
class ZVDNSListViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZVDNSListViewController(QWidget* parent = nullptr);
    ~ZVDNSListViewController() override;

    QString idString() const { return m_idString; }
    void setIdString(const QString& idString) { m_idString = idString; }

    quint64 filterType() const { return m_filterType; }
    void setFilterType(quint64 type) { m_filterType = type; }

    // Rebuilds the rows and the table in one step, then selects the remembered domain.
    void reloadData();
    // Asks for the list when none is held, then switches the engine's DNS pushes on.
    void viewWillAppear();
    // Switches the engine's DNS pushes off.
    void viewDidDisappear();

    void refreshAction();
    void purgeAction();
    void delAction();
    void setFilterString();
    void copyDomainAction();
    void copyIPsAction();
    void copyServerAction();

    // The context menu of a row: null for a row outside the list (no menu opens). Selects the row.
    QMenu* contextMenuForRow(int row);

    QTableView* tableView() const { return m_tableView; }
    ZVDNSListModel* model() const { return m_model; }
    QToolButton* delButton() const { return m_delButton; }
    QToolButton* refreshButton() const { return m_refreshButton; }
    QPushButton* purgeButton() const { return m_purgeButton; }
    QString selectedDomain() const { return m_selectedDomain; }
    // One shared measurement for every DNS list: the IPs text's height at `width`, plus 10, at
    // least 20.
    static int rowHeight(const QString& ipsText, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<ZVDataProcesser> processer() const;
    ZVDNSInfoPtr selectedRecord() const;
    void rowChangeAction();
    void updateRowHeights();
    void selectRow(int row);

    QString m_idString;
    quint64 m_filterType = 0;
    QString m_selectedDomain;
    bool m_reloading = false;
    ZVDNSListModel* m_model = nullptr;
    QTableView* m_tableView = nullptr;
    QWidget* m_bottomBar = nullptr;
    QToolButton* m_delButton = nullptr;
    QToolButton* m_refreshButton = nullptr;
    QPushButton* m_purgeButton = nullptr;
    std::vector<zd::ObserverToken> m_observers;
};
