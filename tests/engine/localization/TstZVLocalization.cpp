/*
 * Tests ZVLocalization, which settles on one of eight supported language codes, reads <code>.lang
 * JSON tables from a bundle folder, and answers stringForKey with the table's text or the English
 * text passed in. Each test gets a fresh temporary folder as its bundle and starts in English;
 * init and cleanup drain the main queue so a change notification from one test cannot reach the
 * next. The tests cover code normalization, choice from a preferred list, fallback on bad tables,
 * single-table caching and its reset by setBundleURL, the notification's timing and thread,
 * lookups racing a language change, and the tables copied beside the program.
 */
#include "TestMain.h"

#include "engine/localization/ZVLocalization.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

class TstZVLocalization : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void supportedLanguages();
    void normalized_data();
    void normalized();
    void systemLanguage_data();
    void systemLanguage();
    void lookupAndFallback_data();
    void lookupAndFallback();
    void missingEnglishGivesNull();
    void englishTableOverridesFallback();
    void tableReadOnceThenCached_data();
    void tableReadOnceThenCached();
    void newRootDropsCache();
    void notificationLaterOnMainOncePerChange();
    void notificationFromAnotherThread();
    void concurrentLookupsWhileLanguageChanges();
    void defaultBundleBesideProgram();

private:
    void writeTable(const QString& code, const QByteArray& content);
    // Runs the main queue until everything posted before this call has run.
    static void drainMainQueue();

    // Replaced by every init; the old QTemporaryDir removes its folder and tables when destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstZVLocalization::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A new bundle folder also drops any table cached by the previous test, as newRootDropsCache
    // checks.
    ZVLocalization::setBundleURL(m_dir->path());
    ZVLocalization::setLanguage(QStringLiteral("en"));
    // A change to en posts a notification; draining delivers it before the test can add an
    // observer.
    drainMainQueue();
}

void TstZVLocalization::cleanup()
{
    ZVLocalization::setLanguage(QStringLiteral("en"));
    ZVLocalization::setBundleURL(QString());
    drainMainQueue();
}

void TstZVLocalization::writeTable(const QString& code, const QByteArray& content)
{
    // Tables are named by language code inside the bundle folder, as de.lang.
    QFile file(m_dir->filePath(code + ".lang"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void TstZVLocalization::drainMainQueue()
{
    bool reached = false;
    // QTRY_VERIFY keeps processing events until the flag is set and fails after its timeout.
    zd::Queue::main()->async([&] { reached = true; });
    QTRY_VERIFY(reached);
}

void TstZVLocalization::supportedLanguages()
{
    QCOMPARE(ZVLocalization::supportedLanguages(),
             (QStringList{"en", "zh", "ja", "ko", "de", "th", "ru", "fr"}));
}

void TstZVLocalization::normalized_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("code");
    QTest::newRow("en-GB") << QVariant("en-GB") << "en";
    QTest::newRow("en_US") << QVariant("en_US") << "en";
    QTest::newRow("zh-Hant-TW") << QVariant("zh-Hant-TW") << "zh";
    QTest::newRow("upper case") << QVariant("JA") << "ja";
    QTest::newRow("Thai") << QVariant("th_TH") << "th";
    QTest::newRow("unsupported") << QVariant("pt-BR") << "en";
    QTest::newRow("empty") << QVariant(QString()) << "en";
    // Only the first subtag counts, split at '-' or '_' and lower-cased; an empty first subtag, as
    // in "-de", gives English.
    QTest::newRow("leading separator") << QVariant("-de") << "en";
    QTest::newRow("none") << QVariant() << "en";
    // Anything that is not text, an invalid QVariant included, gives English.
    QTest::newRow("number") << QVariant(42) << "en";
}

void TstZVLocalization::normalized()
{
    QFETCH(QVariant, value);
    QFETCH(QString, code);
    QCOMPARE(ZVLocalization::_normalized(value), code);
}

void TstZVLocalization::systemLanguage_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("code");
    // The first entry with a supported first subtag wins, so ja-JP beats de-DE; an empty or wholly
    // unsupported list gives English.
    QTest::newRow("first supported wins") << QStringList{"pt-BR", "ja-JP", "de-DE"} << "ja";
    QTest::newRow("none supported") << QStringList{"pt-BR", "es", "it_IT"} << "en";
    QTest::newRow("empty list") << QStringList{} << "en";
    QTest::newRow("script subtag") << QStringList{"zh-Hans-CN", "en"} << "zh";
    QTest::newRow("English first") << QStringList{"en-US", "fr"} << "en";
}

void TstZVLocalization::systemLanguage()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, code);
    QCOMPARE(ZVLocalization::systemLanguage(preferred), code);
}

void TstZVLocalization::lookupAndFallback_data()
{
    QTest::addColumn<QByteArray>("table");   // de.lang; empty: no file
    QTest::addColumn<QString>("text");

    QTest::newRow("entry") << QByteArray(R"({"board.reconnect": "Neu verbinden"})") << "Neu verbinden";
    QTest::newRow("missing key") << QByteArray(R"({"board.other": "Andere"})") << "Reconnect";
    // Only a non-empty JSON string counts: empty strings, numbers, arrays, a non-object document,
    // bad JSON and a missing file all give the English text passed in.
    QTest::newRow("empty value") << QByteArray(R"({"board.reconnect": ""})") << "Reconnect";
    QTest::newRow("number value") << QByteArray(R"({"board.reconnect": 3})") << "Reconnect";
    QTest::newRow("array value") << QByteArray(R"({"board.reconnect": ["x"]})") << "Reconnect";
    QTest::newRow("not an object") << QByteArray(R"(["board.reconnect"])") << "Reconnect";
    QTest::newRow("invalid JSON") << QByteArray(R"({"board.reconnect": "Neu)") << "Reconnect";
    QTest::newRow("missing file") << QByteArray() << "Reconnect";
}

void TstZVLocalization::lookupAndFallback()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, text);
    if (!table.isEmpty())
        writeTable("de", table);
    // de-AT normalizes to de, so de.lang is the table read.
    ZVLocalization::setLanguage("de-AT");
    QCOMPARE(ZVLocalization::language(), QStringLiteral("de"));
    QCOMPARE(ZVLocalization::stringForKey("board.reconnect", "Reconnect"), text);
}

void TstZVLocalization::missingEnglishGivesNull()
{
    writeTable("fr", R"({"board.reconnect": "Reconnecter"})");
    ZVLocalization::setLanguage("fr");
    // With no entry the English argument comes back as given, null included.
    QVERIFY(ZVLocalization::stringForKey("board.absent", QString()).isNull());
    QCOMPARE(ZVLocalization::stringForKey("board.reconnect", QString()), QStringLiteral("Reconnecter"));
}

void TstZVLocalization::englishTableOverridesFallback()
{
    writeTable("en", R"({"board.reconnect": "Reconnect now"})");
    // English has a table too, and its entry replaces the English text passed in.
    QCOMPARE(ZVLocalization::stringForKey("board.reconnect", "Reconnect"), QStringLiteral("Reconnect now"));
}

void TstZVLocalization::tableReadOnceThenCached_data()
{
    QTest::addColumn<QByteArray>("first");   // empty: no file at first
    QTest::addColumn<QString>("expected");
    QTest::newRow("valid table") << QByteArray(R"({"board.reconnect": "Переподключить"})")
                                 << QString::fromUtf8("Переподключить");
    QTest::newRow("missing file") << QByteArray() << "Reconnect";
    QTest::newRow("invalid JSON") << QByteArray("{not json") << "Reconnect";
}

void TstZVLocalization::tableReadOnceThenCached()
{
    QFETCH(QByteArray, first);
    QFETCH(QString, expected);
    if (!first.isEmpty())
        writeTable("ru", first);
    ZVLocalization::setLanguage("ru");
    // The first lookup reads ru.lang or finds it absent or broken; that result, absence included,
    // is what later lookups see.
    QCOMPARE(ZVLocalization::stringForKey("board.reconnect", "Reconnect"), expected);

    // A changed file is not read again while its table is cached...
    writeTable("ru", R"({"board.reconnect": "changed"})");
    QCOMPARE(ZVLocalization::stringForKey("board.reconnect", "Reconnect"), expected);

    // ...but is once another language has been read in between.
    ZVLocalization::setLanguage("en");
    QCOMPARE(ZVLocalization::stringForKey("board.reconnect", "Reconnect"), QStringLiteral("Reconnect"));
    // Reading en's table replaced ru's in the cache, so this lookup reads ru.lang anew.
    ZVLocalization::setLanguage("ru");
    QCOMPARE(ZVLocalization::stringForKey("board.reconnect", "Reconnect"), QStringLiteral("changed"));
}

void TstZVLocalization::newRootDropsCache()
{
    writeTable("ko", R"({"board.reconnect": "old"})");
    ZVLocalization::setLanguage("ko");
    QCOMPARE(ZVLocalization::stringForKey("board.reconnect", "Reconnect"), QStringLiteral("old"));

    QTemporaryDir other;
    QVERIFY(other.isValid());
    QFile file(other.filePath("ko.lang"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QString::fromUtf8(R"({"board.reconnect": "다시 연결"})").toUtf8());
    file.close();
    // Same language, new folder: the ko table must be read from the new path.
    ZVLocalization::setBundleURL(other.path());
    QCOMPARE(ZVLocalization::stringForKey("board.reconnect", "Reconnect"), QString::fromUtf8("다시 연결"));

    // A folder without tables: every lookup gives the English text.
    QTemporaryDir empty;
    // A path that does not exist holds no tables, so the English text comes back.
    ZVLocalization::setBundleURL(empty.path() + "/missing");
    QCOMPARE(ZVLocalization::stringForKey("board.reconnect", "Reconnect"), QStringLiteral("Reconnect"));
}

void TstZVLocalization::notificationLaterOnMainOncePerChange()
{
    int count = 0;
    QThread* deliveredOn = nullptr;
    auto token = zd::NotificationCenter::defaultCenter().addObserver(
        ZVLocalizationDidChangeNotification, nullptr, [&](const zd::Notification& n) {
            QVERIFY(n.sender == nullptr);
            ++count;
            deliveredOn = QThread::currentThread();
        });

    ZVLocalization::setLanguage("de");
    // The notification is posted, not sent, so setLanguage returns before any observer runs.
    QCOMPARE(count, 0);  // never delivered inside setLanguage
    drainMainQueue();
    QCOMPARE(count, 1);
    QCOMPARE(deliveredOn, qApp->thread());

    // de-AT and DE both normalize to de, the current code, so neither posts anything.
    ZVLocalization::setLanguage("de-AT");  // same code: nothing
    ZVLocalization::setLanguage("DE");
    drainMainQueue();
    QCOMPARE(count, 1);

    ZVLocalization::setLanguage("fr");
    // pt-BR becomes en, a change from fr; es is en as well, so it posts nothing: 1 + 2 = 3.
    ZVLocalization::setLanguage("pt-BR");  // unsupported: English, a change
    ZVLocalization::setLanguage("es");     // English again: none
    drainMainQueue();
    QCOMPARE(count, 3);
}

void TstZVLocalization::notificationFromAnotherThread()
{
    std::atomic<int> count{0};
    std::atomic<bool> onMain{true};
    auto token = zd::NotificationCenter::defaultCenter().addObserver(
        ZVLocalizationDidChangeNotification, nullptr, [&](const zd::Notification&) {
            // Stays true only while every delivery runs on the application's main thread.
            onMain = onMain && QThread::currentThread() == qApp->thread();
            ++count;
        });
    // The worker has no event loop; the notification must still arrive on the main thread.
    std::thread worker([] { ZVLocalization::setLanguage("th"); });
    worker.join();
    // QTRY_COMPARE runs the event loop so the posted delivery can happen.
    QTRY_COMPARE(count.load(), 1);
    QVERIFY(onMain.load());
    QCOMPARE(ZVLocalization::language(), QStringLiteral("th"));
}

void TstZVLocalization::concurrentLookupsWhileLanguageChanges()
{
    writeTable("de", R"({"board.reconnect": "Neu verbinden"})");
    writeTable("fr", R"({"board.reconnect": "Reconnecter"})");
    ZVLocalization::setLanguage("de");

    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> lookups{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // Each reader loops without pause; every result must be one of the two translations, never
        // the English fallback, even while the language switches.
        readers.emplace_back([&] {
            while (!stop) {
                const QString text = ZVLocalization::stringForKey("board.reconnect", "Reconnect");
                if (text != QStringLiteral("Neu verbinden") && text != QStringLiteral("Reconnecter"))
                    ++unexpected;
                ++lookups;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // i = 0 picks fr and odd i picks de; the lookup right after each switch must already see
        // the new table.
        ZVLocalization::setLanguage(i % 2 ? "de" : "fr");
        QCOMPARE(ZVLocalization::stringForKey("board.reconnect", "Reconnect"),
                 QString(i % 2 ? "Neu verbinden" : "Reconnecter"));
    }
    // Makes sure the readers really ran alongside the switches before they are stopped.
    QTRY_VERIFY(lookups.load() > 100);
    stop = true;
    for (auto& reader : readers)
        reader.join();
    QCOMPARE(unexpected.load(), 0);
    // Delivers the notifications the switches posted before cleanup runs.
    drainMainQueue();
}

void TstZVLocalization::defaultBundleBesideProgram()
{
    // The build copies the tables beside the executables.
    ZVLocalization::setBundleURL(QString());
    // With no URL set, the bundle is the BoardLang folder in the executable's directory.
    QCOMPARE(ZVLocalization::defaultBundlePath(), QCoreApplication::applicationDirPath() + "/BoardLang");
    QVERIFY(QFileInfo::exists(ZVLocalization::defaultBundlePath() + "/ja.lang"));
    ZVLocalization::setLanguage("ja");
    // The key must resolve through ja.lang to text other than the English argument.
    const QString text = ZVLocalization::stringForKey("board.showing_the_first_of", "English");
    QVERIFY(!text.isEmpty());
    QVERIFY(text != QStringLiteral("English"));
}

ZD_REGISTER_TEST(TstZVLocalization)
#include "TstZVLocalization.moc"
