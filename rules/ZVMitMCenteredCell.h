#pragma once

#include <QRect>
#include <QStyledItemDelegate>

#include <functional>

// The text cell of every rule table column: one line in the 13 px system font, cut at its tail,
// vertically centred in the 24 px rows, and its editor laid over the centred text.
//
// An edit hands the pattern the cell showed when the edit began, and the typed text, to the
// commit handler instead of writing the model: a list arriving while the user types moves the
// row, and the panel decides what the edit sends. Main thread only.
class ZVMitMCenteredCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using CommitHandler = std::function<void(const QString& original, const QString& typed)>;

    explicit ZVMitMCenteredCell(QObject* parent = nullptr);

    // `bounds` shrunk to `contentHeight` about its middle (the extra split with the odd pixel
    // below); unchanged when the content is as tall as the bounds or taller.
    static QRect centredRect(const QRect& bounds, int contentHeight);

    void setCommitHandler(CommitHandler handler) { m_commit = std::move(handler); }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    CommitHandler m_commit;
};
