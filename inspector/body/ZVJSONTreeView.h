#pragma once

#include <QJsonValue>
#include <QModelIndex>
#include <QString>
#include <QTimer>
#include <QWidget>

class QMenu;
class QTreeView;
class ZVJSONTreeDelegate;
class ZVJSONTreeModel;
class ZVJSONTreeNode;
class ZVSearchField;

// A JSON object or array as a searchable, collapsible tree of Key, Type and Value columns, with a
// context menu that copies a row's JSON path or value. Showing a tree makes only the root, its
// members and their members; a search (0.25 s after the last key stroke) makes and expands the
// whole tree and colours the matching rows, by repainting only. Large containers list their
// children a step at a time as the view scrolls towards their end (ZVJSONTreeModel).
//
// The view keeps no link to a board: any QJsonValue can be shown. Main thread only.
class ZVJSONTreeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kIndentation = 16;
    static constexpr int kSearchDelayMs = 250;

    explicit ZVJSONTreeView(QWidget* parent = nullptr);
    ~ZVJSONTreeView() override;

    // A new tree (empty for anything but an object or an array); the search text stays in force.
    void setJSONObject(const QJsonValue& value);

    // The search as typed: trimmed, applied at once when empty, else after the delay.
    void setSearchText(const QString& text);
    const QString& searchText() const { return m_searchText; }
    // Whether the row is drawn as a search match (before the String and Number colours).
    bool rowMatchesSearch(const QModelIndex& index) const;

    // The row's JSON path; for Copy Value a leaf's text, or a container's path.
    void copyNodePath(const QModelIndex& index);
    void copyNodeValue(const QModelIndex& index);

    void expandFirstTwoLevels();

    ZVSearchField* searchField() const { return m_searchField; }
    QTreeView* outlineView() const { return m_outlineView; }
    ZVJSONTreeModel* model() const { return m_model; }
    QMenu* contextMenu() const { return m_menu; }

signals:
    // A search text took effect: the rows are expanded as it asks and repainting colours them.
    void searchApplied();

private:
    void applySearch();
    void showContextMenu(const QPoint& pos);
    // Expands the containers among the parent's children first to last.
    void expandContainers(ZVJSONTreeNode* parent, int first, int last);
    void listRowsNearView();

    ZVSearchField* m_searchField = nullptr;
    QTreeView* m_outlineView = nullptr;
    ZVJSONTreeModel* m_model = nullptr;
    ZVJSONTreeDelegate* m_delegate = nullptr;
    QMenu* m_menu = nullptr;
    QTimer m_listMore;
    QPersistentModelIndex m_clickedRow;
    QString m_searchText;
    quint64 m_searchGeneration = 0;
    // Every node made and every row expanded since the last new tree or collapse: a further search
    // only recolours.
    bool m_allExpanded = false;
};
