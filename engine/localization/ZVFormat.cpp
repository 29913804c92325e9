/*
 * Formats localized printf-style texts with typed arguments and writes every number in the C
 * locale. parse splits a format into literal and conversion pieces and gives each conversion an
 * argument index, taken from its "n$" position or from its order among the non-positional ones.
 * removingPlaceholders, fill and format each walk those pieces. format rebuilds a narrow printf
 * spec from the flags, width and precision as written, adds a fixed length modifier, and reads the
 * value through ZVFormatArg's converters, so the stored type never has to match. c runs vsnprintf
 * under a per-thread C locale.
 */
#include "engine/localization/ZVFormat.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <limits>
#include <locale.h>
#include <vector>

namespace {

// Qt sets the process locale from the environment, so plain printf would write "1,5" for a
// German user. Format under a private C locale instead; uselocale only affects this thread.
locale_t cLocale()
{
    // Function-local static, so it is created once, on first use, even when several threads call
    // this at the same time.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

QString vformatC(const char* format, va_list args)
{
    // uselocale returns the thread's previous locale, which is put back below on every path,
    // because nothing returns early.
    const locale_t previous = uselocale(cLocale());
    char small[128];
    va_list copy;
    // The first vsnprintf consumes the list it is given, so it works on a copy and the original
    // stays usable for the second call.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    QString result;
    if (needed < 0) {
        result = QString();
    } else if (size_t(needed) < sizeof small) {
        result = QString::fromUtf8(small, needed);
    } else {
        std::vector<char> big(size_t(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, args);
        result = QString::fromUtf8(big.data(), needed);
    }
    uselocale(previous);
    return result;
}

bool isFlag(QChar c)
{
    return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0' || c == u'\'';
}

bool isConversionChar(QChar c)
{
    static const QString conversions = QStringLiteral("@dDiuUxXoOfFeEgGaAcCsSp");
    return conversions.contains(c);
}

} // namespace

QString ZVFormatArg::toString() const
{
    if (const auto* s = std::get_if<QString>(&m_value))
        return *s;
    if (const auto* i = std::get_if<qint64>(&m_value))
        return QString::number(*i);
    if (const auto* u = std::get_if<quint64>(&m_value))
        return QString::number(*u);
    // %g keeps six significant digits: 1.5 gives "1.5", 1234567.0 gives "1.23457e+06".
    return ZVFormat::c("%g", std::get<double>(m_value));
}

qint64 ZVFormatArg::toInt() const
{
    // A string that is not a whole integer reads as 0: " 42 " gives 42, "12abc" gives 0.
    if (const auto* s = std::get_if<QString>(&m_value))
        return s->trimmed().toLongLong();
    if (const auto* i = std::get_if<qint64>(&m_value))
        return *i;
    if (const auto* u = std::get_if<quint64>(&m_value))
        return qint64(*u);
    // Converting a double the integer cannot hold is undefined: saturate instead, and read a
    // NaN as 0, so a number read through an integer conversion is never garbage.
    const double d = std::get<double>(m_value);
    if (std::isnan(d))
        return 0;
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

quint64 ZVFormatArg::toUInt() const
{
    if (const auto* u = std::get_if<quint64>(&m_value))
        return *u;
    // Negative integers convert modulo 2^64 as printf would show them: -1 through "%lu" gives
    // 18446744073709551615.
    return quint64(toInt());
}

double ZVFormatArg::toDouble() const
{
    if (const auto* s = std::get_if<QString>(&m_value))
        return s->trimmed().toDouble();
    if (const auto* i = std::get_if<qint64>(&m_value))
        return double(*i);
    if (const auto* u = std::get_if<quint64>(&m_value))
        return double(*u);
    return std::get<double>(m_value);
}

QList<ZVFormat::Piece> ZVFormat::parse(const QString& format)
{
    QList<Piece> pieces;
    QString literal;
    int nextArgument = 0;
    const qsizetype n = format.size();
    qsizetype i = 0;
    // Emits the pending literal only when it is non-empty, so adjacent conversions produce no
    // empty pieces.
    auto flushLiteral = [&] {
        if (!literal.isEmpty()) {
            Piece p;
            p.literal = literal;
            pieces.append(p);
            literal.clear();
        }
    };
    while (i < n) {
        const QChar ch = format.at(i);
        if (ch != u'%') {
            literal += ch;
            ++i;
            continue;
        }
        if (i + 1 < n && format.at(i + 1) == u'%') {
            literal += u'%';
            i += 2;
            continue;
        }
        // %[n$][flags][width][.precision][length]conversion
        qsizetype j = i + 1;
        int position = -1;
        qsizetype k = j;
        // Restricted to ASCII, since QChar::isDigit also accepts digits of other scripts.
        while (k < n && format.at(k).isDigit() && format.at(k).unicode() < 128)
            ++k;
        // Digits count as a position only when '$' follows; otherwise j is unchanged and they are
        // read again as the width: "%10d" has width 10, "%2$@" has position 2.
        if (k > j && k < n && format.at(k) == u'$') {
            position = format.mid(j, k - j).toInt();
            j = k + 1;
        }
        while (j < n && isFlag(format.at(j)))
            ++j;
        while (j < n && format.at(j).unicode() >= '0' && format.at(j).unicode() <= '9')
            ++j;
        if (j < n && format.at(j) == u'.') {
            ++j;
            while (j < n && format.at(j).unicode() >= '0' && format.at(j).unicode() <= '9')
                ++j;
        }
        while (j < n && QStringLiteral("hlqLzjt").contains(format.at(j)))
            ++j;
        // Only the '%' is consumed on failure, and the rest is scanned again as text: a trailing
        // "%" or "%k" stays as written. A position of 0 has no argument and is refused.
        if (j >= n || !isConversionChar(format.at(j)) || position == 0) {
            // Not a conversion: keep the text as written.
            literal += ch;
            ++i;
            continue;
        }
        flushLiteral();
        Piece p;
        p.isConversion = true;
        p.written = format.mid(i, j + 1 - i);
        p.conversion = format.at(j);
        // Positional conversions do not advance the counter: "%2$@ %@" uses indices 1 and 0.
        p.argument = position > 0 ? position - 1 : nextArgument++;
        pieces.append(p);
        i = j + 1;
    }
    flushLiteral();
    return pieces;
}

QString ZVFormat::removingPlaceholders(const QString& format)
{
    QString out;
    for (const Piece& p : parse(format))
        out += p.literal;
    return out;
}

QString ZVFormat::fill(const QString& format, const QList<QString>& arguments)
{
    QString out;
    for (const Piece& piece : parse(format))
        out += piece.isConversion ? arguments.value(piece.argument) : piece.literal;
    return out;
}

QString ZVFormat::format(const QString& format, const QList<ZVFormatArg>& args)
{
    QString out;
    for (const Piece& p : parse(format)) {
        if (!p.isConversion) {
            out += p.literal;
            continue;
        }
        if (p.argument < 0 || p.argument >= args.size())
            continue;
        const ZVFormatArg& arg = args.at(p.argument);
        // The flags, width and precision as written, without the position and length.
        QString body = p.written.mid(1, p.written.size() - 2);
        const qsizetype dollar = body.indexOf(u'$');
        if (dollar >= 0)
            body = body.mid(dollar + 1);
        while (!body.isEmpty() && QStringLiteral("hlqLzjt").contains(body.back()))
            body.chop(1);
        const QByteArray b = body.toLatin1();
        const char c = char(p.conversion.unicode());
        switch (c) {
        case '@':
        case 's':
        case 'S':
            out += arg.toString();
            break;
        case 'c':
        case 'C':
            out += QChar(char16_t(arg.toUInt()));
            break;
        case 'd':
        case 'D':
        case 'i':
            // "%5ld" with 42 becomes "%5lld" and gives "   42".
            out += ZVFormat::c(("%" + b + "lld").constData(), static_cast<long long>(arg.toInt()));
            break;
        case 'u':
        case 'U':
        case 'x':
        case 'X':
        case 'o':
        case 'O': {
            // U and O map to u and o, which is what printf accepts; X is kept, because printf
            // accepts it as it is.
            const char conv = (c == 'U') ? 'u' : (c == 'O') ? 'o' : c;
            out += ZVFormat::c(("%" + b + "ll" + conv).constData(),
                           static_cast<unsigned long long>(arg.toUInt()));
            break;
        }
        case 'p':
            // Flags and width are ignored here; the value is always printed as hex with a "0x"
            // prefix.
            out += ZVFormat::c("0x%llx", static_cast<unsigned long long>(arg.toUInt()));
            break;
        default: // f F e E g G a A
            // "%.1f" with 3.14159 runs as "%.1f" on the double and gives "3.1".
            out += ZVFormat::c(("%" + b + c).constData(), arg.toDouble());
            break;
        }
    }
    return out;
}

QString ZVFormat::c(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QString result = vformatC(format, args);
    va_end(args);
    return result;
}
