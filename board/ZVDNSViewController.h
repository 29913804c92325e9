#pragma once

#include "board/ZVBoardScreen.h"

#include <QWidget>

class QSplitter;
class QStandardItemModel;
class QTreeView;
class ZVDNSListViewController;

// Told of the type chosen in the DNS sidebar: 0 all, 1 Config, 2 System, 3 Dynamic.
class ZVDNSSectionDelegate {
public:
    virtual ~ZVDNSSectionDelegate() = default;
    virtual void selectDNSType(quint64 type) = 0;
};

// The DNS screen's sidebar: a "Type" group with "All", "Config", "System" and "Dynamic". "All" is
// chosen at first; a click on empty space keeps the type chosen last.
class ZVDNSSectionViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZVDNSSectionViewController(QWidget* parent = nullptr);

    void setDelegate(ZVDNSSectionDelegate* delegate) { m_delegate = delegate; }
    QTreeView* outlineView() const { return m_tableview; }
    // The type of the chosen row.
    quint64 selectedType() const { return m_selectedType; }
    // Chooses the row of a type, as a click on it does.
    void selectType(quint64 type);

private:
    void rowChangeAction();

    QTreeView* m_tableview = nullptr;
    QStandardItemModel* m_list = nullptr;
    ZVDNSSectionDelegate* m_delegate = nullptr;
    quint64 m_selectedType = 0;
};

// The DNS tab: the type sidebar beside the record table, the divider's place kept in the
// settings. Appearing switches the engine's DNS pushes on (asking for the list when the table is
// empty); disappearing switches them off.
class ZVDNSViewController : public ZVBoardScreen, public ZVDNSSectionDelegate {
    Q_OBJECT
public:
    static QString splitAutosaveName() { return QStringLiteral("com.marvok.zeltodashboard.dns.splitview"); }

    explicit ZVDNSViewController(QWidget* parent = nullptr);
    ~ZVDNSViewController() override;

    void setIdString(const QString& idString) override;
    void viewWillAppear() override;
    void viewDidDisappear() override;
    void selectDNSType(quint64 type) override;

    ZVDNSSectionViewController* sectionVC() const { return m_sectionVC; }
    ZVDNSListViewController* tableVC() const { return m_tableVC; }
    QSplitter* splitView() const { return m_split; }

private:
    QSplitter* m_split = nullptr;
    ZVDNSSectionViewController* m_sectionVC = nullptr;
    ZVDNSListViewController* m_tableVC = nullptr;
};
