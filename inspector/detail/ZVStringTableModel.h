#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QList>
#include <QStringList>

// A read-only table of plain strings under localized column titles: the header, cookie and
// query-parameter tables. A cell shows its text cut to kCellCharacters (zv_cellText); the full
// text is FullTextRole, for searches. Tooltips, when on, show a cell's text capped and as plain
// text, since the cells hold what a server or client sent. Main thread only.
class ZVStringTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr qsizetype kCellCharacters = 1000;
    static constexpr int FullTextRole = Qt::UserRole;

    explicit ZVStringTableModel(const QStringList& titles, QObject* parent = nullptr);

    // A fresh fill: the rows replace everything shown.
    void setRows(const QList<QStringList>& rows);
    const QList<QStringList>& rows() const { return m_rows; }
    // The text of a cell; empty outside the table or for a short row.
    QString text(int row, int column) const;

    void setColumnFont(int column, const QFont& font);
    void setToolTips(bool on) { m_toolTips = on; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_titles;
    QList<QStringList> m_rows;
    QList<QStringList> m_shownRows; // m_rows as the cells show them
    QList<QFont> m_fonts;  // one per column; default fonts are not reported
    QList<bool> m_hasFont;
    bool m_toolTips = false;
};

// A tooltip of outside text: cut to a readable length, then shown literally (zv_plainToolTip).
QString zv_cappedPlainToolTip(const QString& text);
