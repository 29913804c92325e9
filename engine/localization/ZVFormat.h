#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>

#include <cstdint>
#include <variant>

// One argument of a format text: a string or a number. Conversions take what they need from it
// ("%@" any value's text, "%ld" an integer, "%.0f" a double), so a translation that changes a
// conversion cannot read a value as the wrong type.
class ZVFormatArg {
public:
    ZVFormatArg(const QString& s) : m_value(s) {}
    ZVFormatArg(const char* s) : m_value(QString::fromUtf8(s)) {}
    ZVFormatArg(QLatin1String s) : m_value(QString(s)) {}
    ZVFormatArg(QStringView s) : m_value(s.toString()) {}
    ZVFormatArg(int v) : m_value(qint64(v)) {}
    ZVFormatArg(long v) : m_value(qint64(v)) {}
    ZVFormatArg(long long v) : m_value(qint64(v)) {}
    ZVFormatArg(unsigned v) : m_value(quint64(v)) {}
    ZVFormatArg(unsigned long v) : m_value(quint64(v)) {}
    ZVFormatArg(unsigned long long v) : m_value(quint64(v)) {}
    ZVFormatArg(double v) : m_value(v) {}

    QString toString() const;
    qint64 toInt() const;
    quint64 toUInt() const;
    double toDouble() const;

private:
    std::variant<QString, qint64, quint64, double> m_value;
};

// The format texts the localization tables carry: "%@", "%ld", "%lu", "%.0f", "%%" and the
// positional forms "%1$@", "%2$lu" that let a translation reorder its arguments. Numbers are
// written with C-locale printf semantics whatever the user's locale.
class ZVFormat {
public:
    // One piece of a parsed format text: literal text, or a conversion of one argument.
    struct Piece {
        QString literal;     // the text to copy (a "%%" gives "%"); empty for a conversion
        bool isConversion = false;
        int argument = -1;   // zero-based argument index of a conversion
        QString written;     // the conversion as written, e.g. "%2$.1f"
        QChar conversion;    // the conversion character, e.g. '@', 'd', 'f'
    };

    static QList<Piece> parse(const QString& format);

    // The format text with its arguments; a conversion whose argument is missing gives nothing.
    static QString format(const QString& format, const QList<ZVFormatArg>& args);

    // The format text with every conversion replaced by the text of its argument as given, for
    // numbers already written in the user's locale (QLocale().toString): "%ld rules" with "1,234"
    // gives "1,234 rules". A conversion whose argument is missing gives nothing.
    static QString fill(const QString& format, const QList<QString>& arguments);

    // The format text with every conversion left out; a "%%" stays as the "%" it writes.
    static QString removingPlaceholders(const QString& format);

    // printf into a QString in the C locale (decimal point, no grouping), for the fixed number
    // texts of the screens ("%3.1f", "%.2f s").
    static QString c(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
