/*
 * Tests for ZVUtils number formatting: byte counts and speeds split into a number and a unit, the
 * traffic text built from them with its fonts, durations and TTLs. transformedValue returns the
 * number at index 0 and the unit at index 1. One test also runs it and formatDuration under a
 * German numeric C locale to show that setting does not change their output.
 */
#include "TestMain.h"

#include "engine/util/ZVUtils.h"

#include <QTest>

#include <clocale>
#include <limits>

// The filter bar's height is a compile-time constant; the board and screen tests check the
// 54-point offset where it is used.
static_assert(ZVFilterBarHeight() == 54.0);

class TstZVUtilsNumbers : public QObject {
    Q_OBJECT
private slots:
    void transformedValue_data();
    void transformedValue();
    void transformedValueIgnoresProcessLocale();
    void trafficText();
    void formatDuration_data();
    void formatDuration();
    void formatTTL_data();
    void formatTTL();
};

void TstZVUtilsNumbers::transformedValue_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("isSpeed");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("unit");

    // Zero is special: a speed shows "0" with a unit, while a count shows "--" and no unit.
    QTest::newRow("zero speed") << qint64(0) << true << "0" << "B/s";
    QTest::newRow("zero count") << qint64(0) << false << "--" << "";
    QTest::newRow("few bytes") << qint64(5) << false << "5.0" << "B";
    // Values up to 100 keep one decimal and values above 100 are rounded to whole numbers, so 100
    // bytes is "100.0" and 101 is "101".
    QTest::newRow("100 bytes, not above 100") << qint64(100) << false << "100.0" << "B";
    QTest::newRow("101 bytes") << qint64(101) << false << "101" << "B";
    QTest::newRow("999 bytes") << qint64(999) << false << "999" << "B";
    // A value moves to the next unit at 1000, not 1024, and is then divided by 1024: 1000 / 1024 =
    // 0.977, shown as "1.0" KB.
    QTest::newRow("1000 bytes already KB") << qint64(1000) << false << "1.0" << "KB";
    QTest::newRow("1023 bytes") << qint64(1023) << false << "1.0" << "KB";
    QTest::newRow("speed in KB") << qint64(150000) << true << "146" << "KB/s";
    QTest::newRow("100 KB") << qint64(102400) << false << "100.0" << "KB";
    QTest::newRow("101 KB") << qint64(103424) << false << "101" << "KB";
    // 1023488 / 1024 = 999.5, which is still below 1000 and so stays in KB, rounding to "1000".
    QTest::newRow("999.5 KB rounds to 1000") << qint64(1023488) << false << "1000" << "KB";
    QTest::newRow("999.5 KB speed") << qint64(1023488) << true << "1000" << "KB/s";
    QTest::newRow("1000 KB moves to MB") << qint64(1024000) << false << "1.0" << "MB";
    QTest::newRow("1 MB") << qint64(1048576) << false << "1.0" << "MB";
    QTest::newRow("1.5 GB speed") << qint64(1610612736) << true << "1.5" << "GB/s";
    // The largest qint64 is just under 8 × 1024^6, so it lands in EB as "8.0".
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << false << "8.0" << "EB";
    // A negative value never reaches the 1000 threshold, so it stays in bytes and, not being above
    // 100, keeps a decimal.
    QTest::newRow("negative stays in bytes") << qint64(-2048) << false << "-2048.0" << "B";
}

void TstZVUtilsNumbers::transformedValue()
{
    QFETCH(qint64, value);
    QFETCH(bool, isSpeed);
    QFETCH(QString, number);
    QFETCH(QString, unit);
    const auto result = ZVUtils::transformedValue(value, isSpeed);
    QCOMPARE(result[0], number);
    QCOMPARE(result[1], unit);
}

void TstZVUtilsNumbers::transformedValueIgnoresProcessLocale()
{
    // A locale with a decimal comma must not leak into the fixed texts.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer setlocale returns may be overwritten by the next setlocale call, so the name is
    // copied before switching.
    const QByteArray saved = previous ? QByteArray(previous) : QByteArray("C");
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        QSKIP("no German locale installed");
    const auto speed = ZVUtils::transformedValue(1536, true);
    const QString duration = ZVUtils::formatDuration(12.5);
    // The locale is restored before the QCOMPAREs, since a failing compare returns at once and
    // would leave the German locale in place for later tests.
    std::setlocale(LC_NUMERIC, saved.constData());
    QCOMPARE(speed[0], QStringLiteral("1.5"));
    QCOMPARE(duration, QStringLiteral("12.50 s"));
}

void TstZVUtilsNumbers::trafficText()
{
    const ZVTrafficText text = ZVUtils::buildTrafficText(150000, true, 20.0);
    QCOMPARE(text.text(), QStringLiteral("146KB/s"));
    QCOMPARE(text.number, QStringLiteral("146"));
    QCOMPARE(text.numberFont.pointSizeF(), 20.0);
    // With a 20-point number font the unit is expected at 14 points, and text() joins number and
    // unit with nothing between them.
    QCOMPARE(text.unitFont.pointSizeF(), 14.0);
}

void TstZVUtilsNumbers::formatDuration_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    // Below 10 s the text is whole milliseconds, from 10 s seconds with two decimals, from 1000 s
    // seconds with one decimal, and from 3600 s hours with two decimals.
    QTest::newRow("zero") << 0.0 << "0 ms";
    QTest::newRow("quarter second") << 0.25 << "250 ms";
    QTest::newRow("9.5 s still ms") << 9.5 << "9500 ms";
    QTest::newRow("10 s") << 10.0 << "10.00 s";
    QTest::newRow("600 s") << 600.0 << "600.00 s";
    // 999.994 rounds to 999.99 and so stays in the two-decimal range.
    QTest::newRow("just below 1000") << 999.994 << "999.99 s";
    QTest::newRow("1000 s one decimal") << 1000.0 << "1000.0 s";
    QTest::newRow("just below an hour") << 3599.9 << "3599.9 s";
    QTest::newRow("an hour") << 3600.0 << "1.00 h";
    QTest::newRow("an hour and a half") << 5400.0 << "1.50 h";
}

void TstZVUtilsNumbers::formatDuration()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(ZVUtils::formatDuration(seconds), text);
}

void TstZVUtilsNumbers::formatTTL_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // A negative TTL gives empty text; below 60 it is whole seconds, below 3600 minutes with one
    // decimal, and from 3600 hours with one decimal.
    QTest::newRow("negative") << qint64(-1) << "";
    QTest::newRow("zero") << qint64(0) << "0 s";
    QTest::newRow("59") << qint64(59) << "59 s";
    QTest::newRow("60") << qint64(60) << "1.0 m";
    QTest::newRow("90") << qint64(90) << "1.5 m";
    // 3599 / 60 = 59.98, which rounds to "60.0 m" rather than moving up to hours.
    QTest::newRow("3599") << qint64(3599) << "60.0 m";
    QTest::newRow("3600") << qint64(3600) << "1.0 h";
    QTest::newRow("a day") << qint64(86400) << "24.0 h";
}

void TstZVUtilsNumbers::formatTTL()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(ZVUtils::formatTTL(seconds), text);
}

ZD_REGISTER_TEST(TstZVUtilsNumbers)
#include "TstZVUtilsNumbers.moc"
