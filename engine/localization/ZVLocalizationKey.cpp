/*
 * Derives a table key from an English text: removes the conversions, lower-cases it, keeps runs of
 * a-z and 0-9 as words and joins whole words with "_" up to kMaximumLength characters.
 */
#include "engine/localization/ZVLocalizationKey.h"

#include "engine/localization/ZVFormat.h"

#include <QStringList>

QString ZVLocalizationKey::stemForEnglish(const QString& english)
{
    const QString lowered = ZVFormat::removingPlaceholders(english).toLower();
    QStringList words;
    QString word;
    for (const QChar ch : lowered) {
        const char16_t u = ch.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            word += ch;
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);

    QString stem;
    for (const QString& w : std::as_const(words)) {
        const qsizetype length = stem.isEmpty() ? w.size() : stem.size() + 1 + w.size();
        // The loop stops at the first word that does not fit, so no later and shorter word is
        // added either. "Delete %ld rules?" gives "delete_rules".
        if (length > kMaximumLength)
            break;
        if (!stem.isEmpty())
            stem += u'_';
        stem += w;
    }
    // A text with nothing left, such as "%@" or "...", gets "text".
    return stem.isEmpty() ? QStringLiteral("text") : stem;
}

QString ZVLocalizationKey::keyForEnglish(const QString& english)
{
    return QStringLiteral("board.") + stemForEnglish(english);
}
