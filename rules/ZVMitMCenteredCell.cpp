#include "rules/ZVMitMCenteredCell.h"

#include "engine/rules/ZVRuleLine.h"

#include <QLineEdit>

namespace {

const char* const kOriginal = "zvOriginalText";

} // namespace

ZVMitMCenteredCell::ZVMitMCenteredCell(QObject* parent) : QStyledItemDelegate(parent) {}

QRect ZVMitMCenteredCell::centredRect(const QRect& bounds, int contentHeight)
{
    const int extra = bounds.height() - contentHeight;
    if (extra <= 0)
        return bounds;
    return QRect(bounds.x(), bounds.y() + extra / 2, bounds.width(), bounds.height() - extra);
}

void ZVMitMCenteredCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->font.setPixelSize(13);
    option->fontMetrics = QFontMetrics(option->font);
    option->textElideMode = Qt::ElideRight;
    option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Single-line: a line break in a rule would otherwise draw a second line over the next row.
    option->text.replace(u'\n', u' ');
    option->features &= ~QStyleOptionViewItem::WrapText;
}

QWidget* ZVMitMCenteredCell::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    QFont font = editor->font();
    font.setPixelSize(13);
    editor->setFont(font);
    // One more than a pattern may have, so that a pasted text the editor cuts is refused.
    editor->setMaxLength(ZVRuleLine::kFieldCapacity);
    // What the row showed when the edit began, whatever list arrives before it ends.
    editor->setProperty(kOriginal, index.data(Qt::EditRole).toString());
    editor->setText(index.data(Qt::EditRole).toString());
    return editor;
}

void ZVMitMCenteredCell::setEditorData(QWidget*, const QModelIndex&) const
{
    // The editor keeps what the user types; createEditor gave it the text to start from.
}

void ZVMitMCenteredCell::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line && m_commit)
        m_commit(line->property(kOriginal).toString(), line->text());
}

void ZVMitMCenteredCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const
{
    editor->setGeometry(centredRect(option.rect, editor->sizeHint().height()));
}
