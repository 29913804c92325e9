/*
 * Drives ZVFormat through table-driven Qt tests: format() with a list of ZVFormatArg values,
 * parse() and removingPlaceholders() on the same format texts, and the printf-like ZVFormat::c
 * under a locale that writes a decimal comma. Each format row pairs a format text and its
 * arguments with the exact text expected, covering object, integer and double conversions,
 * positional arguments, width and flags, clamping of out-of-range doubles, and malformed or
 * missing pieces.
 */
#include "TestMain.h"

#include "engine/localization/ZVFormat.h"

#include <QTest>

#include <cmath>
#include <clocale>

using Args = QList<ZVFormatArg>;
// Registers the argument list type so a QTest data column can hold it.
Q_DECLARE_METATYPE(Args)

class TstZVFormat : public QObject {
    Q_OBJECT
private slots:
    void format_data();
    void format();
    void conversionsFound_data();
    void conversionsFound();
    void cLocaleNumbers();
};

void TstZVFormat::format_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<Args>("args");
    QTest::addColumn<QString>("text");

    QTest::newRow("object") << "Add MitM Rule for %@" << Args{"example.com"} << "Add MitM Rule for example.com";
    QTest::newRow("signed long") << "%ld rules" << Args{-3} << "-3 rules";
    QTest::newRow("unsigned long") << "%lu of %lu" << Args{2u, 10u} << "2 of 10";
    // Ties go to the even digit: 2.5 gives 2 here, and 1.25 gives 1.2 in the positional row.
    QTest::newRow("rounded double") << "%.0f ms" << Args{2.5} << "2 ms";
    QTest::newRow("double from an integer") << "%.1f%%" << Args{3} << "3.0%";
    QTest::newRow("positional in order") << "%1$@ of %2$@" << Args{"16 bytes", "20 bytes"} << "16 bytes of 20 bytes";
    QTest::newRow("positional reordered") << "%2$@ のうち %1$@" << Args{"16", "20"} << "20 のうち 16";
    // Positions count from 1: %2$lu takes 7u and %1$.1f takes 1.25, whatever their order in the
    // text.
    QTest::newRow("positional number") << "%2$lu / %1$.1f" << Args{1.25, 7u} << "7 / 1.2";
    QTest::newRow("same argument twice") << "%1$@-%1$@" << Args{"x"} << "x-x";
    QTest::newRow("other string kinds") << "%@|%@|%@" << Args{QLatin1String("a"), QStringView(u"b"), std::string("c").c_str()} << "a|b|c";
    QTest::newRow("number as object") << "n=%@" << Args{42} << "n=42";
    // A string read as an integer is parsed after its leading blanks.
    QTest::newRow("text as number") << "%ld" << Args{" 12"} << "12";
    QTest::newRow("width and flags") << "[%5ld|%-4lu|%03ld]" << Args{42, 7u, 5} << "[   42|7   |005]";
    QTest::newRow("hex") << "0x%lX" << Args{255u} << "0xFF";
    QTest::newRow("double as integer") << "%ld" << Args{-2.9} << "-2";
    // Doubles outside the 64-bit signed range clamp to its ends, and NaN gives 0.
    QTest::newRow("double above the integer range") << "%ld" << Args{1e300} << "9223372036854775807";
    QTest::newRow("double below the integer range") << "%ld" << Args{-1e300} << "-9223372036854775808";
    QTest::newRow("NaN as integer") << "%ld" << Args{std::nan("")} << "0";
    // A conversion with no argument left writes nothing in its place.
    QTest::newRow("missing argument") << "%@ and %@" << Args{"one"} << "one and ";
    // Position 0 is no valid index, so the whole spec is copied as text.
    QTest::newRow("position zero is text") << "%0$@" << Args{"x"} << "%0$@";
    QTest::newRow("lone percent") << "100%!" << Args{} << "100%!";
    // "% s" reads as a blank flag and an s conversion, so the space and the s are consumed and X
    // takes their place.
    QTest::newRow("blank flag reads as a conversion") << "5% sure" << Args{"X"} << "5Xure";
    QTest::newRow("percent at end") << "50%" << Args{} << "50%";
    QTest::newRow("no conversions") << "Connecting..." << Args{"unused"} << "Connecting...";
}

void TstZVFormat::format()
{
    QFETCH(QString, format);
    QFETCH(Args, args);
    QFETCH(QString, text);
    QCOMPARE(ZVFormat::format(format, args), text);
}

void TstZVFormat::conversionsFound_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("specs");
    QTest::addColumn<QString>("withoutPlaceholders");
    // Nine conversions separated by eight blanks: removing them leaves only the eight blanks.
    QTest::newRow("every kind")
        << "%@ %ld %lu %.0f %1$@ %2$lu %1$.0f %lld %hhd"
        << QStringList{"%@", "%ld", "%lu", "%.0f", "%1$@", "%2$lu", "%1$.0f", "%lld", "%hhd"}
        << "        ";
    // "%%" is no conversion, and removingPlaceholders writes it as one percent sign.
    QTest::newRow("escaped percent") << "100%% of %@" << QStringList{"%@"} << "100% of ";
    QTest::newRow("none") << "Type:" << QStringList{} << "Type:";
}

void TstZVFormat::conversionsFound()
{
    QFETCH(QString, format);
    QFETCH(QStringList, specs);
    QFETCH(QString, withoutPlaceholders);
    QStringList found;
    for (const ZVFormat::Piece& piece : ZVFormat::parse(format)) {
        if (piece.isConversion)
            found << piece.written;
    }
    QCOMPARE(found, specs);
    QCOMPARE(ZVFormat::removingPlaceholders(format), withoutPlaceholders);
}

void TstZVFormat::cLocaleNumbers()
{
    // Qt put the process in the environment's locale; numbers still use a decimal point. The test
    // environment itself is often the C locale, so a locale with a decimal comma is put in place
    // where one is installed: under C alone a conversion that follows the process locale passes.
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    const QByteArray saved = current ? QByteArray(current) : QByteArray("C");
    // The || stops at the first name setlocale accepts; when both fail the locale stays as it was.
    const bool commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE");
    const QString numbers = ZVFormat::c("%3.1f|%.2f s|%3.0f", 1.5, 12.3456, 999.5);
    // The saved locale goes back before any comparison, since a failing QCOMPARE returns at once
    // and would leave the comma locale in place.
    std::setlocale(LC_NUMERIC, saved.constData());
    if (!commaLocale)
        qInfo("no locale with a decimal comma installed; checked under the process locale only");
    // 999.5 with no decimals goes to the even 1000, and every number keeps its decimal point.
    QCOMPARE(numbers, QStringLiteral("1.5|12.35 s|1000"));
    QCOMPARE(ZVFormat::c("%s", ""), QString(""));
    // Zero padding to width 300 must come back whole: 299 zeros and the 7, hence the 07 ending.
    const QString longText = ZVFormat::c("%0300d", 7);
    QCOMPARE(longText.size(), 300);
    QVERIFY(longText.endsWith(QStringLiteral("07")));
}

ZD_REGISTER_TEST(TstZVFormat)
#include "TstZVFormat.moc"
