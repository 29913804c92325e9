#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class ZVDateFormatter;

// A count or speed as the screens draw it: the number in the system font of the given size, then,
// with no blank, the unit in a font 0.7 times that size.
struct ZVTrafficText {
    QString number;
    QString unit;
    QFont numberFont;
    QFont unitFont;

    QString text() const { return number + unit; }
};

// The height of the board window's filter bar, in points; what lies below it is offset by it.
constexpr double ZVFilterBarHeight() { return 54.0; }

// IP-literal tests on a string, by the system's address parser.
bool zv_isValidIPv4Address(const QString& s);
bool zv_isValidIPv6Address(const QString& s);
bool zv_isValidIPAddress(const QString& s);

// Stateless text and format helpers shared by every part of the program. The screens rely on
// these results to the character: formats, rounding and thresholds are part of the interface.
class ZVUtils {
public:
    // Byte counts and speeds: {number, unit}. 0 gives {"0", "B/s"} as a speed, {"--", ""} as a count.
    static std::array<QString, 2> transformedValue(qint64 value, bool isSpeed);
    static ZVTrafficText buildTrafficText(qint64 value, bool isSpeed, double fontSize);

    static QString formatDuration(double seconds);
    static QString formatTTL(qint64 seconds);

    // The shared formatter behind the two start-time texts (system locale and time zone).
    static ZVDateFormatter& dateFormatter();
    // Hours and minutes, in the user's locale. Main thread only.
    static QString formatTunnelStartTime(const QDateTime& date);
    // Year, month, day, hours and minutes, in the user's locale. Main thread only.
    static QString formatTunnelStartTimeWithData(const QDateTime& date);

    // A byte count as the system writes file sizes: "20 bytes", "16 KB", "1.5 MB", with 1,024
    // (binary) or 1,000 (decimal) bytes to the kilobyte.
    static QString byteCountText(quint64 bytes, quint64 unitSize);

    // Upper-case hex, 16 bytes a line in two groups of eight, at most `maximumBytes` of them; a
    // localized note tells when the dump stops short of the data.
    static QString hexStringOfData(const QByteArray& data, quint64 maximumBytes);

    // Base64 that tolerates missing padding and characters outside the alphabet (line breaks,
    // blanks); with urlSafe, "_" and "-" read as "/" and "+". Absent when it does not decode.
    static std::optional<QByteArray> base64DecodeData(const QString& text, bool urlSafe);

    // Blanks and tabs trimmed at both ends; line breaks and other white space are the user's.
    static QString trimBlanks(const QString& text);
    // A single line of engine text as a cell or field shows it: without the embedding, override
    // and isolate controls (U+202A-U+202E, U+2066-U+2069) that would reverse or reorder what
    // follows them on screen. Copies and exports keep the text as the engine sent it.
    static QString withoutBidiControls(const QString& text);
    static bool isBidiControl(QChar c);
    // The fields of an engine rule line: blank-separated, double quotes group (and stay in the
    // field), a field beginning "//" after the first starts a comment.
    static QStringList tokenizeRuleLine(const QString& line);
    // The value of a "prefix..." token, its surrounding quotes removed; absent when the token
    // does not begin with a non-empty prefix.
    static std::optional<QString> valueOfRuleToken(const QString& token, const QString& prefix);

    static bool isIP(const QString& s);
    static bool isIPv4(const QString& s);
    static bool isIPv6(const QString& s);
    // IPv6 literals in their canonical text (lower case, longest zero run compressed); anything
    // else unchanged.
    static QString canonicalHost(const QString& host);
    // Whether the host is one of the addresses, compared in canonical form.
    static bool host(const QString& host, const QStringList& isLocalAmong);

    // Whether a client name carries nothing but an address ("Local", an IP, "addr:port").
    static bool clientNameIsOnlyAddress(const QString& name);
    static QString localClientKeyForBundleIdentifier(const QString& bundleIdentifier, const QString& processName);
    static bool isAndroidPackageName(const QString& name);
    static std::optional<QString> processIconKeyForBundleIdentifier(const QString& bundleIdentifier,
                                                                    const QString& processName);
    // IPv6 literals lower-cased in brackets; anything else unchanged.
    static QString ipFormat(const QString& address);

    // The whole image stretched to exactly `newSize`; absent for a null image or an empty size.
    static std::optional<QImage> imageResize(const QImage& image, const QSize& newSize);

    // Why an existing cache folder is not used: what it holds could be read, planted or swapped
    // by someone else.
    enum class CacheFolderProblem {
        None,
        NotAFolder,     // a file or a link stands in its place
        NotOwned,       // it belongs to another user
        OpenToOthers,   // its group or other users may write to it
    };

    // "ZeltoDashboard" in the user's cache folder, created when missing (for this user only);
    // absent when it cannot be created or is not safe to use, with the reason in `problem`.
    static std::optional<QString> getAndCreateTmpFolder(CacheFolderProblem* problem = nullptr);
    // The path getAndCreateTmpFolder uses, whether or not it exists; empty without a cache folder.
    static QString tmpFolderPath();

    // Replaces the clipboard's content with the plain text; whether that took.
    static bool writeToPasteBoard(const QString& text);

    // Whether the outside editors' command-line tools are installed.
    static bool checkSublExist();
    static bool checkVSCodeExist();

    // Runs on the main thread: at once when already there, otherwise later.
    static void runBlockInMainThread(std::function<void()> block);
};
