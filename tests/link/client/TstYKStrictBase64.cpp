/*
 * Checks the strict Base64 codec against Qt's own encoder and strict decoder. Encoding is compared
 * byte for byte with toBase64 over lengths 0 to 70, and each result is decoded back. A long valid
 * text then has each tested position replaced by every byte value, so that refusal can be checked
 * against membership in the standard alphabet. A table of short texts pins down how padding, line
 * breaks, blanks, URL-safe characters, NUL and high bytes are treated. Fixed seeds make every
 * random input the same on every run.
 */
#include "link/client/YKStrictBase64.h"
#include "tests/common/TestMain.h"

#include <QRandomGenerator>
#include <QTest>

class TstYKStrictBase64 : public QObject {
    Q_OBJECT

private slots:
    void roundTripsEveryLengthAndByte()
    {
        // A fixed seed keeps the random bytes, and so any failure, the same from run to run.
        QRandomGenerator rng(20261217);
        // Lengths 0 to 70 cover every remainder modulo 3, so texts with no padding, one '=' and
        // two '=' are each met many times, the empty input included.
        for (int length = 0; length <= 70; ++length) {
            QByteArray raw(length, Qt::Uninitialized);
            for (char& c : raw)
                c = char(rng.bounded(256));
            if (length >= 3)  // the extreme bytes, which a sign error in the tables would spoil
                raw[0] = char(0x00), raw[1] = char(0xFF), raw[2] = char(0x80);
            const QByteArray expected = raw.toBase64();
            // The buffer is prefilled with '?', which is no Base64 character, so any place
            // encodeInto leaves unwritten shows up in the comparison with Qt's text.
            QByteArray text(YKStrictBase64::encodedLength(length), '?');
            YKStrictBase64::encodeInto(raw, text.data());
            QCOMPARE(text, expected);
            const std::optional<QByteArray> back = YKStrictBase64::decode(text);
            QVERIFY2(back.has_value(), qPrintable(text));
            QCOMPARE(*back, raw);
        }
    }

    // Long texts are decoded many characters a step: every byte value in every place of such a
    // text is refused exactly when it is outside the alphabet, and what is taken decodes as Qt's
    // strict decoder has it.
    void everyByteInEveryPlaceOfALongText()
    {
        QRandomGenerator rng(17122026);
        // 150 bytes is a multiple of 3, so the text is 200 characters long and has no padding.
        QByteArray raw(150, Qt::Uninitialized);
        for (char& c : raw)
            c = char(rng.bounded(256));
        const QByteArray text = raw.toBase64();
        static const QByteArray alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Positions run from 0 to 195; the last four characters are never changed.
        for (qsizetype at = 0; at < text.size() - 4; ++at) {
            for (int b = 0; b < 256; ++b) {
                QByteArray changed = text;
                changed[at] = char(b);
                const std::optional<QByteArray> decoded = YKStrictBase64::decode(changed);
                // '=' is not in this alphabet, so a pad put into any tested position must be
                // refused.
                const bool valid = alphabet.contains(char(b));
                if (decoded.has_value() != valid)
                    QFAIL(qPrintable(QStringLiteral("byte %1 at %2").arg(b).arg(at)));
                if (valid) {
                    // Qt's decoder with AbortOnBase64DecodingErrors is the reference for the bytes
                    // that an accepted text gives.
                    const auto expected =
                        QByteArray::fromBase64Encoding(changed, QByteArray::AbortOnBase64DecodingErrors);
                    if (*decoded != expected.decoded)
                        QFAIL(qPrintable(QStringLiteral("byte %1 at %2 decodes otherwise").arg(b).arg(at)));
                }
            }
        }
    }

    void decodes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("empty") << QByteArray() << true << QByteArray();
        // 'Q' is 16, so "QQ" gives 010000 010000; its first eight bits, 01000001, are 'A', and the
        // four zero bits left over are dropped.
        QTest::newRow("two pads") << QByteArray("QQ==") << true << QByteArray("A");
        QTest::newRow("one pad") << QByteArray("QUI=") << true << QByteArray("AB");
        QTest::newRow("no pad") << QByteArray("QUJD") << true << QByteArray("ABC");
        // '+' is 62 and '/' is 63: the bits 111110 111111 111110 111111 regroup as 0xFB 0xFF 0xBF.
        QTest::newRow("plus and slash") << QByteArray("+/+/") << true << QByteArray::fromHex("fbffbf");
        QTest::newRow("missing padding") << QByteArray("QQ") << false << QByteArray();
        QTest::newRow("missing one pad") << QByteArray("QUI") << false << QByteArray();
        QTest::newRow("three pads") << QByteArray("Q===") << false << QByteArray();
        QTest::newRow("only pads") << QByteArray("====") << false << QByteArray();
        QTest::newRow("pad inside") << QByteArray("QQ==QUJD") << false << QByteArray();
        QTest::newRow("pad then letter") << QByteArray("QU=D") << false << QByteArray();
        QTest::newRow("line break") << QByteArray("QUJD\nQUJD") << false << QByteArray();
        QTest::newRow("crlf at end") << QByteArray("QUJDQQ==\r\n") << false << QByteArray();
        QTest::newRow("blank") << QByteArray("QU JD") << false << QByteArray();
        QTest::newRow("url alphabet") << QByteArray("-_-_") << false << QByteArray();
        // The explicit length keeps the NUL inside the four-byte text rather than ending the text
        // there.
        QTest::newRow("nul byte") << QByteArray("QU\0D", 4) << false << QByteArray();
        QTest::newRow("high byte first quad") << QByteArray("\xDBUJDQUJD") << false << QByteArray();
        QTest::newRow("high byte in last quad") << QByteArray("QUJDQU\xBC=") << false << QByteArray();
    }

    void decodes()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> decoded = YKStrictBase64::decode(text);
        QCOMPARE(decoded.has_value(), valid);
        if (valid)
            QCOMPARE(*decoded, bytes);
    }
};

ZD_REGISTER_TEST(TstYKStrictBase64)
#include "TstYKStrictBase64.moc"
