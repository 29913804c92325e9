/*
 * Static helpers that turn raw values into the exact texts the screens show: byte counts and
 * speeds, durations, TTLs, hex dumps and start times. It also decodes lenient base64, splits
 * engine rule lines, tests and normalizes IP literals through the system's inet_pton/inet_ntop,
 * sorts client names into keys, resizes images and prepares a private cache folder. The functions
 * are independent and keep no state, with one exception: the date formatter is a single shared
 * object that each start-time call reconfigures before using it. That is why the start-time calls
 * must stay on one thread.
 */
#include "engine/util/ZVUtils.h"

#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVClipboard.h"
#include "engine/util/ZVDateFormatter.h"
#include "platform/Queue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool parsesAs(int family, const QString& s)
{
    if (s.isEmpty() || s.contains(QChar(0)))
        return false;
    const QByteArray utf8 = s.toUtf8();
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(family, utf8.constData(), buffer) == 1;
}

// Separates rule-line fields: space, tab, CR and LF only, not other Unicode white space.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The hex dump's truncation note always uses 1,024-byte kilobytes.
QString binaryByteCount(quint64 bytes)
{
    return ZVUtils::byteCountText(bytes, 1024);
}

} // namespace

bool zv_isValidIPv4Address(const QString& s)
{
    return parsesAs(AF_INET, s);
}

bool zv_isValidIPv6Address(const QString& s)
{
    return parsesAs(AF_INET6, s);
}

bool zv_isValidIPAddress(const QString& s)
{
    return zv_isValidIPv4Address(s) || zv_isValidIPv6Address(s);
}

std::array<QString, 2> ZVUtils::transformedValue(qint64 value, bool isSpeed)
{
    // Zero is caught before the loop, so it never prints as "0.0 B".
    if (value == 0)
        return isSpeed ? std::array<QString, 2>{QStringLiteral("0"), QStringLiteral("B/s")}
                       : std::array<QString, 2>{QStringLiteral("--"), QString()};
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    double x = double(value);
    int unit = 0;
    // Values are divided by 1,024 until they fall below 1,000, and the unit stops at YB. So
    // 1,048,000 bytes gives 1023.4 KB, which is still at least 1,000, then 0.9994 MB, shown as
    // "1.0" "MB". 1,536 gives "1.5" "KB", and 999 stays "999" "B".
    if (value >= 1000) {
        do {
            x *= 1.0 / 1024.0;
            ++unit;
        } while (x >= 1000.0 && unit < 8);
    }
    // Above 100 the decimal is dropped: 150.3 prints "150" and 50 prints "50.0". Exactly 100.0
    // still prints "100.0".
    const QString number = x > 100.0 ? ZVFormat::c("%3.0f", x) : ZVFormat::c("%3.1f", x);
    QString suffix = QLatin1String(units[unit]);
    if (isSpeed)
        suffix += QStringLiteral("/s");
    return {number, suffix};
}

ZVTrafficText ZVUtils::buildTrafficText(qint64 value, bool isSpeed, double fontSize)
{
    const auto [number, unit] = transformedValue(value, isSpeed);
    ZVTrafficText text;
    text.number = number;
    text.unit = unit;
    // A size of 0 or less keeps the default font's point size, and the unit is 0.7 of whichever
    // size the number got.
    text.numberFont.setPointSizeF(fontSize > 0 ? fontSize : text.numberFont.pointSizeF());
    text.unitFont.setPointSizeF(fontSize > 0 ? fontSize * 0.7 : text.unitFont.pointSizeF() * 0.7);
    return text;
}

QString ZVUtils::formatDuration(double seconds)
{
    // Worked cases: 0.25 gives "250 ms", 12.345 gives "12.35 s", 1500 gives "1500.0 s" and 7200
    // gives "2.00 h".
    if (seconds < 10)
        return ZVFormat::c("%.0f ms", seconds * 1000);
    if (seconds < 1000)
        return ZVFormat::c("%.2f s", seconds);
    if (seconds < 3600)
        return ZVFormat::c("%.1f s", seconds);
    return ZVFormat::c("%.2f h", seconds / 3600);
}

QString ZVUtils::formatTTL(qint64 seconds)
{
    // A negative TTL gives an empty text. Otherwise 45 gives "45 s", 90 gives "1.5 m" and 5400
    // gives "1.5 h".
    if (seconds < 0)
        return QString();
    if (seconds < 60)
        return ZVFormat::c("%lld s", static_cast<long long>(seconds));
    if (seconds < 3600)
        return ZVFormat::c("%.1f m", double(seconds) / 60);
    return ZVFormat::c("%.1f h", double(seconds) / 3600);
}

ZVDateFormatter& ZVUtils::dateFormatter()
{
    // Built once on the first call and then shared. Each caller sets its own template before
    // formatting, so neither format carries over into the other.
    static ZVDateFormatter formatter;
    return formatter;
}

QString ZVUtils::formatTunnelStartTime(const QDateTime& date)
{
    ZVDateFormatter& formatter = dateFormatter();
    formatter.setLocalizedDateFormatFromTemplate(QStringLiteral("HHmm"));
    return formatter.stringFromDate(date);
}

QString ZVUtils::formatTunnelStartTimeWithData(const QDateTime& date)
{
    ZVDateFormatter& formatter = dateFormatter();
    formatter.setLocalizedDateFormatFromTemplate(QStringLiteral("yMMddHHmm"));
    return formatter.stringFromDate(date);
}

QString ZVUtils::byteCountText(quint64 bytes, quint64 unitSize)
{
    // 1 is the only singular. Below one unit the count is written in full with the locale's
    // grouping, so 500 at base 1,024 gives "500 bytes".
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < unitSize)
        return QStringLiteral("%1 bytes").arg(QLocale().toString(bytes));
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    const double base = double(unitSize);
    double value = double(bytes) / base;
    int unit = 0;
    // The unit stops at EB (index 5), however large the count.
    while (value >= base && unit < 5) {
        value /= base;
        ++unit;
    }
    // KB is whole, MB has one decimal and GB and above have two. So 1,536 bytes at base 1,024
    // gives "2 KB", and 1,572,864 gives "1.5 MB".
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    const QLocale locale;
    QString number = locale.toString(value, 'f', decimals);
    // Trailing zeros and then a bare decimal point are cut only when decimals were asked for. So 2
    // MB goes from "2.0" to "2", while "10 KB" keeps its zero.
    if (decimals > 0) {
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(locale.decimalPoint()))
            number.chop(locale.decimalPoint().size());
    }
    return number + u' ' + QLatin1String(units[unit]);
}

QString ZVUtils::hexStringOfData(const QByteArray& data, quint64 maximumBytes)
{
    if (data.isEmpty())
        return QString();
    const quint64 length = quint64(data.size());
    const quint64 n = std::min(length, maximumBytes);
    // Three characters a byte plus the line and group breaks stay within 6n + 2.
    if (n > (quint64(std::numeric_limits<qsizetype>::max()) - 2) / 6)
        return QString();
    std::string buffer;
    try {
        // If the reservation cannot be allocated, an empty text comes back instead of an
        // exception.
        buffer.reserve(size_t(6 * n + 2));
    } catch (const std::bad_alloc&) {
        return QString();
    }
    static const char digits[] = "0123456789ABCDEF";
    // Layout: a leading blank, then "XX " for each byte, and an extra blank after every 8th byte.
    // After every 16th byte, " \n" is added and then, since 16 is also a multiple of 8, one more
    // blank. That blank indents each new line like the first one.
    buffer.push_back(' ');
    // Read as unsigned so that b >> 4 and b & 0xF index the 16 digits for all bytes from 0 to 255.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    for (quint64 k = 1; k <= n; ++k) {
        const unsigned char b = bytes[k - 1];
        buffer.push_back(digits[b >> 4]);
        buffer.push_back(digits[b & 0xF]);
        buffer.push_back(' ');
        if (k % 16 == 0) {
            buffer.push_back(' ');
            buffer.push_back('\n');
        }
        if (k % 8 == 0)
            buffer.push_back(' ');
    }
    // Every character is ASCII, so Latin-1 conversion keeps the text as written.
    QString text = QString::fromLatin1(buffer.data(), qsizetype(buffer.size()));
    // The note appears only when the dump is cut. For example, 1,024 of 4,096 bytes reads "1 KB"
    // of "4 KB".
    if (n < length) {
        const QString note = ZVLocalization::stringForKey(
            "board.showing_the_first_of", "\n\n… showing the first %1$@ of %2$@.");
        text += ZVFormat::format(note, {binaryByteCount(n), binaryByteCount(length)});
    }
    return text;
}

std::optional<QByteArray> ZVUtils::base64DecodeData(const QString& text, bool urlSafe)
{
    // Stray characters are dropped before the padding is judged, so a text broken into lines
    // pads as its alphabet characters ask, not as its length with the line breaks would.
    QByteArray clean;
    // The extra room is for up to three padding characters appended below.
    clean.reserve(text.size() + 3);
    qsizetype padding = 0;
    for (const QChar ch : text) {
        char16_t c = ch.unicode();
        // URL-safe characters are mapped before the alphabet test, so "_" and "-" count as data,
        // not stray characters.
        if (urlSafe) {
            if (c == u'_')
                c = u'/';
            else if (c == u'-')
                c = u'+';
        }
        const bool inAlphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
            || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        // Each "=" counts as padding wherever it stands. Any alphabet character after one rejects
        // the whole text.
        if (c == u'=') {
            ++padding;
        } else if (inAlphabet) {
            if (padding > 0)
                return std::nullopt;  // data after the padding
            clean.append(char(c));
        }
    }
    // Worked cases: "QQ" pads to "QQ==" and decodes, and "QQ=" with 1 padding for remainder 2 is
    // accepted. "Q" (remainder 1) is refused, and "QUJD=" (remainder 0 with padding) is refused.
    const qsizetype remainder = clean.size() % 4;
    if (remainder == 1)
        return std::nullopt;  // no padding can complete a single leftover character
    if (padding > 0 && (remainder == 0 || padding > 4 - remainder))
        return std::nullopt;  // more padding than the data leaves room for
    while (clean.size() % 4 != 0)
        clean.append('=');
    // With AbortOnBase64DecodingErrors the decode fails as a whole instead of skipping bad input,
    // and the result converts to false.
    auto result = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

QString ZVUtils::trimBlanks(const QString& text)
{
    // Only space and tab are cut, so "\t a \n" gives "a \n". All-blank text leaves begin at end
    // and gives an empty text.
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool ZVUtils::isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString ZVUtils::withoutBidiControls(const QString& text)
{
    const auto isControl = &ZVUtils::isBidiControl;
    // Most texts hold none: hand back the shared text without copying it.
    const auto first = std::find_if(text.cbegin(), text.cend(), isControl);
    if (first == text.cend())
        return text;
    QString shown;
    shown.reserve(text.size());
    // The untouched prefix up to the first control is copied in one append, and only the rest is
    // filtered character by character.
    shown.append(QStringView(text.cbegin(), first));
    for (auto it = first; it != text.cend(); ++it) {
        if (!isControl(*it))
            shown.append(*it);
    }
    return shown;
}

// A quote toggles grouping and stays in the field, so blanks between quotes do not split it. An
// unmatched quote keeps the rest of the line in one field. A "//" field only ends the line when it
// is not the first field and only once it is complete. So `a "b c" //x` gives `a` and `"b c"`,
// while `// x` gives `//` and `x`.
QStringList ZVUtils::tokenizeRuleLine(const QString& line)
{
    QStringList tokens;
    QString current;
    bool inQuotes = false;
    for (const QChar ch : line) {
        if (ch == u'"') {
            inQuotes = !inQuotes;
            current += ch;
        } else if (isBlank(ch) && !inQuotes) {
            if (current.isEmpty())
                continue;
            if (!tokens.isEmpty() && current.startsWith(QStringLiteral("//")))
                return tokens;
            tokens.append(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    // The last field is ended by the end of the line, not by a blank, so the same comment rule is
    // applied to it here.
    if (!current.isEmpty() && !(!tokens.isEmpty() && current.startsWith(QStringLiteral("//"))))
        tokens.append(current);
    return tokens;
}

// Examples with prefix `path=`: `path="a b"` gives `a b`, `path="abc` gives `abc`, `path="` and
// `path=` give an empty value, and `path=x"` keeps `x"`.
std::optional<QString> ZVUtils::valueOfRuleToken(const QString& token, const QString& prefix)
{
    if (prefix.isEmpty() || !token.startsWith(prefix))
        return std::nullopt;
    const QString rest = token.mid(prefix.size());
    if (rest.size() >= 2 && rest.startsWith(u'"') && rest.endsWith(u'"'))
        return rest.mid(1, rest.size() - 2);
    if (rest.startsWith(u'"'))
        return rest.mid(1);
    return rest;
}

bool ZVUtils::isIP(const QString& s)
{
    return zv_isValidIPAddress(s);
}

bool ZVUtils::isIPv4(const QString& s)
{
    return zv_isValidIPv4Address(s);
}

bool ZVUtils::isIPv6(const QString& s)
{
    return zv_isValidIPv6Address(s);
}

QString ZVUtils::canonicalHost(const QString& host)
{
    // Only IPv6 literals are rewritten: "2001:DB8:0:0:0:0:0:1" becomes "2001:db8::1". IPv4
    // literals, names and bracketed forms come back unchanged.
    if (host.isEmpty())
        return QStringLiteral("");
    if (!zv_isValidIPv6Address(host))
        return host;
    struct in6_addr address;
    if (inet_pton(AF_INET6, host.toUtf8().constData(), &address) != 1)
        return host;
    // INET6_ADDRSTRLEN holds the longest IPv6 text and its terminating NUL.
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, &address, text, sizeof text))
        return host;
    return QString::fromLatin1(text);
}

// Both sides are put in canonical form, so "::1" matches "0:0:0:0:0:0:0:1". Names are compared
// exactly, including case, and an empty host or list gives false.
bool ZVUtils::host(const QString& host, const QStringList& isLocalAmong)
{
    if (host.isEmpty() || isLocalAmong.isEmpty())
        return false;
    const QString canonical = canonicalHost(host);
    for (const QString& address : isLocalAmong) {
        if (canonicalHost(address) == canonical)
            return true;
    }
    return false;
}

bool ZVUtils::clientNameIsOnlyAddress(const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral("Local") || isIP(name))
        return true;
    const qsizetype colon = name.lastIndexOf(u':');
    if (colon <= 0 || colon == name.size() - 1)
        return false;
    for (qsizetype i = colon + 1; i < name.size(); ++i) {
        if (!isAsciiDigit(name.at(i)))
            return false;
    }
    const QString address = name.left(colon);
    return isIP(address) || address.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0;
}

QString ZVUtils::localClientKeyForBundleIdentifier(const QString& bundleIdentifier, const QString& processName)
{
    // A bundle identifier wins. Names that hold only an address all collapse to "Local", so such
    // clients share one key.
    if (!bundleIdentifier.isEmpty())
        return bundleIdentifier;
    if (clientNameIsOnlyAddress(processName))
        return QStringLiteral("Local");
    return processName;
}

bool ZVUtils::isAndroidPackageName(const QString& name)
{
    // The name needs at least two dot-separated segments, each a letter or "_" followed by
    // letters, digits or "_". So "a.b" and "com.example" pass, while "com..x", "1com.x" and "app"
    // fail.
    if (name.size() < 3)
        return false;
    const QStringList segments = name.split(u'.');
    if (segments.size() < 2)
        return false;
    for (const QString& segment : segments) {
        if (segment.isEmpty())
            return false;
        const QChar first = segment.at(0);
        if (!isAsciiLetter(first) && first != u'_')
            return false;
        for (qsizetype i = 1; i < segment.size(); ++i) {
            const QChar c = segment.at(i);
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'_')
                return false;
        }
    }
    return true;
}

std::optional<QString> ZVUtils::processIconKeyForBundleIdentifier(const QString& bundleIdentifier,
                                                                  const QString& processName)
{
    if (!bundleIdentifier.isEmpty())
        return bundleIdentifier;
    if (isAndroidPackageName(processName))
        return processName;
    return std::nullopt;
}

QString ZVUtils::ipFormat(const QString& address)
{
    // The text is lower-cased, not compressed: "FE80:0:0:0:0:0:0:1" becomes
    // "[fe80:0:0:0:0:0:0:1]".
    if (!zv_isValidIPv6Address(address))
        return address;
    return QStringLiteral("[%1]").arg(address.toLower());
}

std::optional<QImage> ZVUtils::imageResize(const QImage& image, const QSize& newSize)
{
    if (image.isNull() || newSize.isEmpty())
        return std::nullopt;
    QImage result(newSize, QImage::Format_ARGB32_Premultiplied);
    // A QImage that could not be allocated is null, so this covers sizes too large to hold.
    if (result.isNull())
        return std::nullopt;
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Source mode copies the source's alpha instead of blending it over the transparent fill. The
    // image is stretched to the rectangle, and its aspect ratio is not kept.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(1.0);
    painter.drawImage(QRect(QPoint(0, 0), newSize), image);
    painter.end();
    return result;
}

QString ZVUtils::tmpFolderPath()
{
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return caches.isEmpty() ? QString() : caches + QStringLiteral("/ZeltoDashboard");
}

std::optional<QString> ZVUtils::getAndCreateTmpFolder(CacheFolderProblem* problem)
{
    // The reason is reset first, so failures before the folder can be inspected report None.
    if (problem)
        *problem = CacheFolderProblem::None;
    const QString path = tmpFolderPath();
    // The parent folders are made with default permissions. Only the last folder is made private
    // below.
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    // 0700 gives a new folder to this user alone. An existing folder (EEXIST) is accepted but must
    // pass the checks below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat st {};
    // lstat, not stat, so a symbolic link is judged itself and fails as NotAFolder instead of
    // passing as its target.
    if (::lstat(native.constData(), &st) != 0)
        return std::nullopt;
    // The checks run in order and only the first failing one is reported. An existing folder with
    // mode 0775 owned by this user gives OpenToOthers.
    CacheFolderProblem found = CacheFolderProblem::None;
    if (!S_ISDIR(st.st_mode))
        found = CacheFolderProblem::NotAFolder;
    else if (st.st_uid != ::geteuid())
        found = CacheFolderProblem::NotOwned;
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        found = CacheFolderProblem::OpenToOthers;
    if (problem)
        *problem = found;
    if (found != CacheFolderProblem::None)
        return std::nullopt;
    return path;
}

bool ZVUtils::writeToPasteBoard(const QString& text)
{
    return ZVClipboard::shared()->setText(text);
}

bool ZVUtils::checkSublExist()
{
    // findExecutable searches the PATH, so a tool installed outside it counts as absent.
    return !QStandardPaths::findExecutable(QStringLiteral("subl")).isEmpty();
}

bool ZVUtils::checkVSCodeExist()
{
    return !QStandardPaths::findExecutable(QStringLiteral("code")).isEmpty();
}

void ZVUtils::runBlockInMainThread(std::function<void()> block)
{
    // An empty function is dropped and never queued.
    if (block)
        zd::runOnMain(std::move(block));
}
