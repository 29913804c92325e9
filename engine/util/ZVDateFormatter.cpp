#include "engine/util/ZVDateFormatter.h"

#include <QRegularExpression>

ZVDateFormatter::ZVDateFormatter()
    : m_locale(QLocale::system()), m_zone(QTimeZone::systemTimeZone())
{
}

void ZVDateFormatter::setLocale(const QLocale& locale)
{
    m_locale = locale;
    m_template.reset();
}

void ZVDateFormatter::setTimeZone(const QTimeZone& zone)
{
    m_zone = zone;
}

void ZVDateFormatter::setLocalizedDateFormatFromTemplate(const QString& fieldTemplate)
{
    // Tables ask again for every date cell they paint; working the format out takes far longer
    // than the date itself.
    if (m_template == fieldTemplate)
        return;
    m_format = formatFromTemplate(fieldTemplate, m_locale);
    m_template = fieldTemplate;
}

QString ZVDateFormatter::stringFromDate(const QDateTime& date) const
{
    if (!date.isValid())
        return QString();
    return m_locale.toString(m_zone.isValid() ? date.toTimeZone(m_zone) : date.toLocalTime(), m_format);
}

QString ZVDateFormatter::formatFromTemplate(const QString& fieldTemplate, const QLocale& locale)
{
    const bool wantsYear = fieldTemplate.contains(u'y');
    const bool wantsMonth = fieldTemplate.contains(u'M');
    const bool wantsDay = fieldTemplate.contains(u'd');
    const bool wantsHour = fieldTemplate.contains(u'H') || fieldTemplate.contains(u'h');
    const bool wantsMinute = fieldTemplate.contains(u'm');
    const bool wantsSecond = fieldTemplate.contains(u's');

    QString datePart;
    if (wantsYear || wantsMonth || wantsDay) {
        // Walk the locale's short date: keep the wanted fields in its order, and the separator
        // that follows each kept field.
        const QString pattern = locale.dateFormat(QLocale::ShortFormat);
        QString separator;
        bool pendingSeparator = false;
        qsizetype i = 0;
        int fields = 0;
        // Numbers set apart by blanks alone ("17 12 2026", from a short date that spells the
        // month out) read as one figure or in any order.
        bool blankSeparator = false;
        while (i < pattern.size()) {
            const QChar ch = pattern.at(i);
            if (ch == u'\'') {
                // Quoted literal text: part of a separator.
                qsizetype end = pattern.indexOf(u'\'', i + 1);
                if (end < 0)
                    end = pattern.size() - 1;
                separator += pattern.mid(i + 1, end - i - 1);
                i = end + 1;
                continue;
            }
            if (ch.isLetter()) {
                qsizetype j = i;
                while (j < pattern.size() && pattern.at(j) == ch)
                    ++j;
                QString field;
                if (ch == u'y' && wantsYear)
                    field = QStringLiteral("yyyy");
                else if (ch == u'M' && wantsMonth)
                    field = QStringLiteral("MM");
                else if (ch == u'd' && j - i <= 2 && wantsDay)
                    field = QStringLiteral("dd");
                if (!field.isEmpty()) {
                    if (pendingSeparator) {
                        datePart += separator;
                        blankSeparator = blankSeparator || separator.trimmed().isEmpty();
                    }
                    datePart += field;
                    ++fields;
                    pendingSeparator = true;
                }
                separator.clear();
                i = j;
                continue;
            }
            separator += ch;
            ++i;
        }
        const int wanted = int(wantsYear) + int(wantsMonth) + int(wantsDay);
        if (fields != wanted || blankSeparator) {
            // A short date the walk does not understand: fall back to the international order.
            QStringList parts;
            if (wantsYear)
                parts << QStringLiteral("yyyy");
            if (wantsMonth)
                parts << QStringLiteral("MM");
            if (wantsDay)
                parts << QStringLiteral("dd");
            datePart = parts.join(u'-');
        }
    }

    QString timePart;
    if (wantsHour || wantsMinute) {
        QString timeSeparator = QStringLiteral(":");
        const QString pattern = locale.timeFormat(QLocale::ShortFormat);
        const qsizetype h = pattern.indexOf(QRegularExpression(QStringLiteral("[hH]")));
        if (h >= 0) {
            qsizetype j = h;
            while (j < pattern.size() && (pattern.at(j) == u'h' || pattern.at(j) == u'H'))
                ++j;
            qsizetype k = j;
            while (k < pattern.size() && !pattern.at(k).isLetter() && pattern.at(k) != u'\'')
                ++k;
            if (k > j && k < pattern.size() && pattern.at(k) == u'm')
                timeSeparator = pattern.mid(j, k - j);
        }
        if (wantsHour)
            timePart += QStringLiteral("HH");
        if (wantsHour && wantsMinute)
            timePart += timeSeparator;
        if (wantsMinute)
            timePart += QStringLiteral("mm");
        // Seconds follow the minutes with the same separator, as the locale's long time does.
        if (wantsMinute && wantsSecond)
            timePart += timeSeparator + QStringLiteral("ss");
    }

    if (!datePart.isEmpty() && !timePart.isEmpty())
        return datePart + u' ' + timePart;
    return datePart + timePart;
}
