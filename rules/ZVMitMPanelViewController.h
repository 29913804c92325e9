#pragma once

#include "rules/ZVRuleDialog.h"
#include "rules/ZVRuleTableModel.h"

#include <QJsonArray>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QTableView;
class ZVDataProcesser;
class ZVMitMCenteredCell;

// The common base of the MitM tab's rule panels, one per rule family: the family's table, kept
// fitted to the visible width by the columns' shares, one callback for every selection change and
// reload, and the operations by which the tab drives a panel. A family's panel supplies its model
// and its operations; the base's own do nothing.
//
// Panels find their board's processer through the board id string on every use and send only
// while it is connected. Main thread only.
class ZVMitMPanelViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 24;
    static constexpr int kMinimumColumnWidth = 60;
    static constexpr int kColumnSpacing = 10;

    explicit ZVMitMPanelViewController(QWidget* parent = nullptr);
    ~ZVMitMPanelViewController() override;

    QString idString() const { return m_idString; }
    void setIdString(const QString& idString) { m_idString = idString; }

    QTableView* tableView() const { return m_tableView; }
    ZVRuleTableModel* tableModel() const { return m_model; }
    // The selected row; -1 without one.
    int selectedRow() const;
    // Called on every selection change and after every reload (a reload can move or drop it).
    void setSelectionDidChange(std::function<void()> callback) { m_selectionDidChange = std::move(callback); }

    // The tab shows the panel: it asks for its family's list.
    virtual void viewWillAppear();
    // Asks the board's processer for the family's list, when connected.
    virtual void refreshRules() {}
    // Presents the family's add dialog as a sheet of the panel.
    virtual void showAddDialog() {}
    // Removes the selected rule from the engine, when connected.
    virtual void removeRule() {}
    // The family's rule format, localized, for the tab's help popover.
    virtual QString formatHelp() const { return QString(""); }

    // The sheet on show, or null.
    ZVRuleSheet* presentedSheet() const { return m_sheet; }

    // Column widths for a visible width: the usable width (the width less the spacing of every
    // column) shared out, each column but the last at least the minimum of its share, the last
    // the rest, at least the minimum.
    static QList<int> fittedWidths(double width, const QList<double>& shares);
    // The visible width the columns were last fitted to; 0 before the first fitting.
    double fittedWidth() const { return m_fittedWidth; }

protected:
    // Builds the table over `model`, whose columns it takes; called once, by the family's panel.
    void loadTableWithColumns(ZVRuleTableModel* model);
    ZVMitMCenteredCell* cell() const { return m_cell; }
    // Shows a new list and reports the reload.
    void reloadTable(const QJsonArray& rules);

    std::shared_ptr<ZVDataProcesser> processer() const;
    bool isConnected() const;

    // Presents `sheet` window-modally; its "Add" runs sheetAddAction.
    void presentSheet(ZVRuleSheet* sheet);
    virtual void sheetAddAction() {}
    void dismissSheet();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitColumns();
    void selectionChanged();

    QString m_idString;
    QTableView* m_tableView = nullptr;
    ZVRuleTableModel* m_model = nullptr;
    ZVMitMCenteredCell* m_cell = nullptr;
    QList<double> m_columnShares;
    double m_fittedWidth = 0;
    std::function<void()> m_selectionDidChange;
    QPointer<ZVRuleSheet> m_sheet;
};
