#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

// Dates in a locale's own order and separators from a template of the fields wanted ("HHmm",
// "yMMddHHmm"), in a fixed time zone. Hours are always 24-hour, as "HH" asks.
class ZVDateFormatter {
public:
    // The system's locale and time zone.
    ZVDateFormatter();

    void setLocale(const QLocale& locale);
    QLocale locale() const { return m_locale; }
    void setTimeZone(const QTimeZone& zone);
    QTimeZone timeZone() const { return m_zone; }

    void setLocalizedDateFormatFromTemplate(const QString& fieldTemplate);
    // A QDateTime format text.
    QString dateFormat() const { return m_format; }
    QString stringFromDate(const QDateTime& date) const;

    // The QDateTime format for a template in a locale: the date fields (y, M, d) in the order and
    // with the separators of the locale's short date, year in full, month and day in two digits;
    // then the time fields (H, m, s) joined by the locale's time separator.
    static QString formatFromTemplate(const QString& fieldTemplate, const QLocale& locale);

private:
    QLocale m_locale;
    QTimeZone m_zone;
    QString m_format;
    std::optional<QString> m_template; // what m_format was made from, in m_locale
};
