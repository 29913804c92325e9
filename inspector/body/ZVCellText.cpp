/*
 * Cuts text longer than limit to limit characters and an ellipsis, never splitting a surrogate
 * pair.
 */
#include "inspector/body/ZVCellText.h"

QString zv_cellText(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}
