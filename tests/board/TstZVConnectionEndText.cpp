/*
 * Checks that the board's end-of-connection text turns socket error sentences into every supported
 * language other than English. The data function makes one row per such language. The test loads
 * the default bundle and that language, then passes English sentences through
 * ZVBoardWindowController::endMessageText, which must return non-empty text that differs from its
 * input. cleanupTestCase puts the bundle URL and the language back afterwards.
 */
#include "TestMain.h"

#include "board/ZVBoardWindowController.h"
#include "engine/localization/ZVLocalization.h"
#include "link/client/YKSocketErrorText.h"

#include <QTest>

// The end alert explains a lost or failed connection in the user's language.
class TstZVConnectionEndText : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase()
    {
        // Clears the bundle and restores English so that tests run after this one see untranslated
        // text.
        ZVLocalization::setBundleURL(QString());
        ZVLocalization::setLanguage(QStringLiteral("en"));
    }

    void transportSentencesTranslated_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString& code : ZVLocalization::supportedLanguages()) {
            // English is skipped because its result would equal the input and fail the inequality
            // check below.
            if (code != QStringLiteral("en"))
                QTest::newRow(qPrintable(code)) << code;
        }
    }

    void transportSentencesTranslated()
    {
        QFETCH(QString, language);
        ZVLocalization::setBundleURL(ZVLocalization::defaultBundlePath());
        ZVLocalization::setLanguage(language);
        const QStringList given{YKSocketErrorText::forLocalSocket(QLocalSocket::PeerClosedError),
                                YKSocketErrorText::forLocalSocket(QLocalSocket::ServerNotFoundError),
                                YKSocketErrorText::forTcpSocket(QAbstractSocket::HostNotFoundError),
                                YKSocketErrorText::forTcpSocket(QAbstractSocket::NetworkError),
                                YKSocketErrorText::forTcpSocket(QAbstractSocket::UnknownSocketError)};
        for (const QString& english : given) {
            const QString shown = ZVBoardWindowController::endMessageText(english);
            QVERIFY2(!shown.isEmpty() && shown != english, qPrintable(english));
        }
        // Pins the sentence table at 8 entries; the loop below then requires a translation for
        // every one of them, not only the five sampled above.
        QCOMPARE(YKSocketErrorText::sentences().size(), 8);
        for (const YKSocketErrorText::Sentence& sentence : YKSocketErrorText::sentences())
            QVERIFY2(ZVBoardWindowController::endMessageText(QString::fromUtf8(sentence.english))
                         != QString::fromUtf8(sentence.english),
                     sentence.english);
        // An engine's own message is the engine's: shown as sent.
        QCOMPARE(ZVBoardWindowController::endMessageText(QStringLiteral("Shutting down")),
                 QStringLiteral("Shutting down"));
    }
};

ZD_REGISTER_TEST(TstZVConnectionEndText)
#include "TstZVConnectionEndText.moc"
