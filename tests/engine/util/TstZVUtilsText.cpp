/*
 * Tests for ZVUtils text helpers: the hex dump of a byte array with its localized note when cut
 * short, base64 decoding, trimming blanks, removing bidirectional controls, splitting a rule line
 * into tokens and reading a value out of a rule token. initTestCase points localization at an
 * empty temporary folder and sets English and a US default locale, so the note reads in English.
 * cleanupTestCase undoes the folder and the locale. hexDumpNoteUsesTable briefly switches to a
 * folder with its own table and returns to the empty one before checking.
 */
#include "TestMain.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"

#include <QLocale>
#include <QTemporaryDir>
#include "tests/common/OptionalMetaTypes.h"

#include <QTest>

class TstZVUtilsText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void hexDump_data();
    void hexDump();
    void hexDumpNoteSizes_data();
    void hexDumpNoteSizes();
    void hexDumpNoteUsesTable();
    void base64_data();
    void base64();
    void trimBlanks_data();
    void trimBlanks();
    void withoutBidiControls_data();
    void withoutBidiControls();
    void tokenizeRuleLine_data();
    void tokenizeRuleLine();
    void valueOfRuleToken_data();
    void valueOfRuleToken();

private:
    // Empty temporary folder used as the localization bundle for the whole test case; it exists as
    // long as the test object, so the path stays valid until cleanup.
    QTemporaryDir m_noTables;
};

void TstZVUtilsText::initTestCase()
{
    // The hex dump's note is localized: read no tables so the English text is what shows.
    QVERIFY(m_noTables.isValid());
    ZVLocalization::setBundleURL(m_noTables.path());
    ZVLocalization::setLanguage(QStringLiteral("en"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TstZVUtilsText::cleanupTestCase()
{
    ZVLocalization::setBundleURL(QString());
    QLocale::setDefault(QLocale::system());
}

// Bytes 0, 1, 2 … length − 1 in order; the lengths used here stay far below 128.
static QByteArray sequence(int length)
{
    QByteArray data;
    for (int i = 0; i < length; ++i)
        data.append(char(i));
    return data;
}

void TstZVUtilsText::hexDump_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<QString>("text");

    // One full line: a leading blank, each byte as two upper-case hex digits and a blank, an extra
    // blank after each group of eight, then a line break and the leading blank of the next line.
    const QString line1 = " 00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  \n ";
    // Empty data gives empty text, without even the leading blank.
    QTest::newRow("empty") << QByteArray() << quint64(100) << "";
    QTest::newRow("one byte") << QByteArray("\xab", 1) << quint64(100) << " AB ";
    QTest::newRow("eight bytes end a group")
        << sequence(8) << quint64(100) << " 00 01 02 03 04 05 06 07  ";
    QTest::newRow("sixteen bytes end a line") << sequence(16) << quint64(100) << line1;
    // Twenty bytes give the 53 characters of line1 plus four bytes of three characters each on the
    // second line.
    QTest::newRow("twenty bytes") << sequence(20) << quint64(100) << line1 + "10 11 12 13 ";
    QTest::newRow("upper case") << QByteArray("\xff\xfe\x0a", 3) << quint64(3) << " FF FE 0A ";
    // When the limit is below the length, only limit bytes are dumped, and a note after a blank
    // line gives both sizes.
    QTest::newRow("limit of 16 of 20")
        << sequence(20) << quint64(16)
        << line1 + QString::fromUtf8("\n\n… showing the first 16 bytes of 20 bytes.");
    // A limit of 0 still gives the leading blank before the note.
    QTest::newRow("limit of 0")
        << sequence(3) << quint64(0) << QString::fromUtf8(" \n\n… showing the first 0 bytes of 3 bytes.");
}

void TstZVUtilsText::hexDump()
{
    QFETCH(QByteArray, data);
    QFETCH(quint64, limit);
    QFETCH(QString, text);
    QCOMPARE(ZVUtils::hexStringOfData(data, limit), text);
}

void TstZVUtilsText::hexDumpNoteSizes_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<QString>("sizes");
    QTest::newRow("one byte of a kilobyte") << 1024 << quint64(1) << "1 byte of 1 KB";
    // 1572864 bytes is 1.5 × 1048576, shown as "1.5 MB"; whole sizes drop the decimal.
    QTest::newRow("kilobytes of megabytes") << 1572864 << quint64(2048) << "2 KB of 1.5 MB";
    // 1048577 bytes, one over a megabyte, is still shown as "1 MB".
    QTest::newRow("whole megabyte") << 1048577 << quint64(1048576) << "1 MB of 1 MB";
    // No note appears once the limit reaches the length.
    QTest::newRow("limit equal to length") << 40 << quint64(40) << "";
    QTest::newRow("limit above length") << 40 << quint64(1000) << "";
}

void TstZVUtilsText::hexDumpNoteSizes()
{
    QFETCH(int, length);
    QFETCH(quint64, limit);
    QFETCH(QString, sizes);
    const QByteArray data(length, 'A');
    const QString dump = ZVUtils::hexStringOfData(data, limit);
    // The number of bytes actually dumped is the smaller of length and limit.
    const quint64 shown = std::min<quint64>(quint64(length), limit);
    // Three characters a byte, one more a group of eight, two more (blank, LF) a line of 16.
    const qsizetype layout = 1 + 3 * shown + shown / 8 + 2 * (shown / 16);
    // For 16 bytes shown the layout is 1 + 48 + 2 + 2 = 53 characters, and each 'A' byte appears
    // there as "41 ".
    QCOMPARE(dump.left(layout).count(QStringLiteral("41 ")), qsizetype(shown));
    if (sizes.isEmpty()) {
        // With no note expected, the dump must end exactly where the bytes end.
        QCOMPARE(dump.size(), layout);
    } else {
        QCOMPARE(dump.mid(layout), QString::fromUtf8("\n\n… showing the first %1.").arg(sizes));
    }
}

void TstZVUtilsText::hexDumpNoteUsesTable()
{
    // A translation may put the two sizes in the other order.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("ja.lang"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The table entry puts argument 2 before argument 1.
    file.write(R"({"board.showing_the_first_of": "[%2$@ / %1$@]"})");
    file.close();
    ZVLocalization::setBundleURL(dir.path());
    ZVLocalization::setLanguage(QStringLiteral("ja"));
    const QString dump = ZVUtils::hexStringOfData(sequence(20), 16);
    // Language and folder are put back before QVERIFY2, which returns on failure and would
    // otherwise leave the Japanese table for later tests.
    ZVLocalization::setLanguage(QStringLiteral("en"));
    ZVLocalization::setBundleURL(m_noTables.path());
    // The expected tail puts the 20-byte total before the 16-byte count, so argument 1 is the
    // shown count and argument 2 the total; the dump is printed on failure.
    QVERIFY2(dump.endsWith(QStringLiteral("\n [20 bytes / 16 bytes]")), qPrintable(dump));
}

void TstZVUtilsText::base64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("urlSafe");
    QTest::addColumn<OptionalBytes>("data");

    // Padding is optional: "QQ" and "QQ==" decode alike, and one or two missing "=" are supplied.
    QTest::newRow("padded") << "QUJD" << false << OptionalBytes("ABC");
    QTest::newRow("full padding") << "QQ==" << false << OptionalBytes("A");
    QTest::newRow("missing two") << "QQ" << false << OptionalBytes("A");
    QTest::newRow("missing one") << "QUI" << false << OptionalBytes("AB");
    QTest::newRow("partial padding") << "QUJDRA=" << false << OptionalBytes("ABCD");
    // Line breaks, blanks and other characters outside the alphabet are skipped before decoding.
    QTest::newRow("line breaks") << "QUJD\r\nRA==\n" << false << OptionalBytes("ABCD");
    QTest::newRow("blanks and no padding") << " QU JD RA " << false << OptionalBytes("ABCD");
    // Padding is judged on the alphabet characters: the line break must not make "RA" look
    // complete (padded by raw length, this text would decode to nothing).
    QTest::newRow("line break, missing padding") << "QUJD\nRA" << false << OptionalBytes("ABCD");
    QTest::newRow("line break, missing one") << "QUJD\r\nQUI" << false << OptionalBytes("ABCAB");
    QTest::newRow("stray characters") << "Q*U!J.D" << false << OptionalBytes("ABC");
    // Empty text decodes to a present, empty array rather than to no value.
    QTest::newRow("empty") << "" << false << OptionalBytes(QByteArray(""));
    // The url-safe reading accepts "-" and "_" and also "+" and "/", while the standard reading
    // refuses "-" and "_".
    QTest::newRow("url alphabet") << "-_8" << true << OptionalBytes(QByteArray("\xfb\xff", 2));
    QTest::newRow("url alphabet, standard reading") << "-_8" << false << OptionalBytes();
    QTest::newRow("standard alphabet, url reading") << "+/8=" << true << OptionalBytes(QByteArray("\xfb\xff", 2));
    // One character left over after whole groups of four cannot form a byte, so the result is no
    // value, as it is for data after padding and for excess padding.
    QTest::newRow("single leftover character") << "QUJDR" << false << OptionalBytes();
    QTest::newRow("data after padding") << "QQ==QUJD" << false << OptionalBytes();
    QTest::newRow("too much padding") << "QUJD==" << false << OptionalBytes();
}

void TstZVUtilsText::base64()
{
    QFETCH(QString, text);
    QFETCH(bool, urlSafe);
    QFETCH(OptionalBytes, data);
    const OptionalBytes decoded = ZVUtils::base64DecodeData(text, urlSafe);
    QCOMPARE(decoded.has_value(), data.has_value());
    // The decoded value is dereferenced only when one is expected, and the has_value compare above
    // has already failed if it is missing.
    if (data)
        QCOMPARE(*decoded, *data);
}

void TstZVUtilsText::trimBlanks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    // Only blanks and tabs are trimmed at the ends; inner blanks, and CR or LF at either end,
    // stay.
    QTest::newRow("blanks and tabs at both ends") << " \t a.test:8443\t " << "a.test:8443";
    QTest::newRow("inner blanks stay") << "  a b\tc " << "a b\tc";
    QTest::newRow("only blanks") << " \t " << "";
    QTest::newRow("line breaks stay") << "\na\r\n" << "\na\r\n";
}

void TstZVUtilsText::trimBlanks()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(ZVUtils::trimBlanks(text), trimmed);
}

void TstZVUtilsText::withoutBidiControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // The override U+202E is removed, and the text on either side keeps its stored order.
    QTest::newRow("override in a cookie") << QStringLiteral("session=\u202Etxt.exe") << "session=txt.exe";
    // Embeddings and overrides U+202A–U+202E and isolates U+2066–U+2069 are all removed.
    QTest::newRow("every embedding and isolate")
        << QStringLiteral("\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069") << "abcdefg";
    // Marks change no order beyond their neighbours; right-to-left text itself stays.
    QTest::newRow("marks and Arabic stay") << QStringLiteral("\u200F\u0627\u200E-1") << QStringLiteral("\u200F\u0627\u200E-1");
    QTest::newRow("nothing to strip") << "plain" << "plain";
}

void TstZVUtilsText::withoutBidiControls()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ZVUtils::withoutBidiControls(text), shown);
}

void TstZVUtilsText::tokenizeRuleLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("tokens");

    QTest::newRow("empty") << "" << QStringList();
    // Tokens split on blanks, tabs, CR and LF, so a line of only these gives no tokens.
    QTest::newRow("only blanks") << " \t\r\n " << QStringList();
    // Double quotes keep blanks inside one token and stay part of it; a later token starting with
    // "//" drops itself and the rest of the line.
    QTest::newRow("quotes group, comment dropped")
        << "host  \"a b\" //note" << QStringList{"host", "\"a b\""};
    // The first token is kept even when it starts with "//".
    QTest::newRow("first token is never a comment")
        << "//a b c" << QStringList{"//a", "b", "c"};
    QTest::newRow("comment after a leading //") << "//a b //c d" << QStringList{"//a", "b"};
    QTest::newRow("comment ends everything") << "a //c \"d e\" f" << QStringList{"a"};
    QTest::newRow("comment at the end") << "a b //c" << QStringList{"a", "b"};
    QTest::newRow("// inside a token") << "a b//c" << QStringList{"a", "b//c"};
    QTest::newRow("every blank kind") << "a\t\tb\r\nc " << QStringList{"a", "b", "c"};
    QTest::newRow("quoted // is no comment") << "a \"//x y\"" << QStringList{"a", "\"//x y\""};
    // A quote in the middle of a token also groups, so the token runs on past the closing quote to
    // the next blank.
    QTest::newRow("quotes mid token") << "k=\"x y\"z w" << QStringList{"k=\"x y\"z", "w"};
    // An unclosed quote runs to the end of the line, keeping its blanks and any "//".
    QTest::newRow("unclosed quote") << "a \"b //c  d" << QStringList{"a", "\"b //c  d"};
}

void TstZVUtilsText::tokenizeRuleLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, tokens);
    QCOMPARE(ZVUtils::tokenizeRuleLine(line), tokens);
}

void TstZVUtilsText::valueOfRuleToken_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<OptionalString>("value");

    // The value is whatever follows the prefix, with one leading quote removed and a trailing
    // quote removed only when a leading one was.
    QTest::newRow("plain") << "key=value" << "key=" << OptionalString("value");
    QTest::newRow("quoted") << "key=\"a b\"" << "key=" << OptionalString("a b");
    QTest::newRow("just the prefix") << "key=" << "key=" << OptionalString("");
    // A lone quote after the prefix yields an empty value, not a quote.
    QTest::newRow("single quote") << "key=\"" << "key=" << OptionalString("");
    QTest::newRow("empty quotes") << "key=\"\"" << "key=" << OptionalString("");
    QTest::newRow("opening quote only") << "key=\"abc" << "key=" << OptionalString("abc");
    QTest::newRow("closing quote only") << "key=abc\"" << "key=" << OptionalString("abc\"");
    // A token not starting with the prefix gives no value, and so does an empty prefix.
    QTest::newRow("other prefix") << "other=1" << "key=" << OptionalString();
    QTest::newRow("empty prefix") << "key=1" << "" << OptionalString();
}

void TstZVUtilsText::valueOfRuleToken()
{
    QFETCH(QString, token);
    QFETCH(QString, prefix);
    QFETCH(OptionalString, value);
    QCOMPARE(ZVUtils::valueOfRuleToken(token, prefix), value);
}

ZD_REGISTER_TEST(TstZVUtilsText)
#include "TstZVUtilsText.moc"
