#pragma once

#include "board/ZVIconCache.h"
#include "engine/model/ZVProcessInfo.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The process sidebar's outline: three groups ("All", "Local", "Remote"), each with its client
// rows. Rows are the sidebar's row objects and keep their place while their object stays; a row
// update is reported as removals, a move and insertions, a count update as dataChanged, never as
// a reset; rows whose shown values and counts stayed the same signal nothing, so a refresh that
// changed nothing repaints nothing. Icons are asked of the icon store asynchronously and cached by icon key; an icon the
// engine sends later replaces the stand-in.
class ZVSectionModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { CountRole = Qt::UserRole + 1, GroupRole, ProcessPathRole, FilterKeyRole, SymbolRole };
    static constexpr int kGroupCount = 3;
    static constexpr int kIconSize = 32;

    explicit ZVSectionModel(QObject* parent = nullptr);

    void setGroupTitle(int group, const QString& title);
    // Brings a group's rows in line with the list (same objects, same order).
    void setGroupRows(int group, const QList<ZVProcessInfoPtr>& rows);
    QList<ZVProcessInfoPtr> groupRows(int group) const;
    // The numbers beside the rows, by row object; a row without one shows none.
    void setCounts(const QHash<const ZVProcessInfo*, qint64>& counts);

    ZVProcessInfoPtr rowAt(const QModelIndex& index) const;
    QModelIndex indexOfRow(int group, int row) const;
    QModelIndex groupIndex(int group) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void removeMissingRows(int group, const QList<ZVProcessInfoPtr>& rows);
    void reorderKeptRows(int group, const QList<ZVProcessInfoPtr>& rows);
    void insertNewRows(int group, const QList<ZVProcessInfoPtr>& rows);
    void requestIcons(int group);
    void iconArrived(const QString& key);
    // dataChanged for each run of the group's rows that `changed` accepts.
    template <class Changed>
    void emitChangedRuns(int group, const QList<int>& roles, Changed changed);

    // What a row shows besides its count, to tell which kept rows took new values.
    struct Shown {
        QString title;
        QString processPath;
        std::optional<QString> iconKey;
        bool operator==(const Shown&) const = default;
    };
    static Shown shownOf(const ZVProcessInfo& row);

    struct Group {
        QString title;
        QList<ZVProcessInfoPtr> rows;
        QHash<const ZVProcessInfo*, Shown> shown; // as last signalled
    };
    Group m_groups[kGroupCount];
    QHash<const ZVProcessInfo*, qint64> m_counts;
    // Mutable: a row first drawn asks for its icon.
    mutable ZVIconCache m_icons;
};
