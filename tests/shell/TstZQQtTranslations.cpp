/*
 * Tests ZQQtTranslations: how a language code and the preferred language list map to a Qt locale
 * name, and whether installing Qt's catalogue for that language translates Qt's own dialog and
 * edit menu texts.
 */
#include "shell/ZQQtTranslations.h"
#include "tests/common/TestMain.h"

#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

#include <memory>

// Qt's own texts follow the board's language through Qt's translation catalogues.
class TstZQQtTranslations : public QObject {
    Q_OBJECT
private slots:
    void localeName_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("name");
        QTest::newRow("region of the preferred language kept")
            << "zh" << QStringList{"en-US", "zh-Hant-TW"} << "zh-Hant-TW";
        QTest::newRow("underscore form") << "de" << QStringList{"de_AT"} << "de_AT";
        QTest::newRow("not among the preferred") << "fr" << QStringList{"en-US"} << "fr";
        // English needs no catalogue, so the name is empty.
        QTest::newRow("English is Qt's own") << "en" << QStringList{"en-GB"} << QString();
    }

    void localeName()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, preferred);
        QFETCH(QString, name);
        QCOMPARE(ZQQtTranslations::localeName(code, preferred), name);
    }

    void dialogsAndEditMenusTranslated_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<bool>("installed");
        QTest::newRow("German") << "de" << QStringList{"de-DE"} << true;
        QTest::newRow("Traditional Chinese") << "zh" << QStringList{"zh-Hant-TW"} << true;
        QTest::newRow("Japanese") << "ja" << QStringList{"ja-JP"} << true;
        QTest::newRow("English: none needed") << "en" << QStringList{"en-US"} << false;
    }

    void dialogsAndEditMenusTranslated()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, preferred);
        QFETCH(bool, installed);
        const std::unique_ptr<QTranslator> translator(
            ZQQtTranslations::install(code, preferred, ZQQtTranslations::systemFolder()));
        QCOMPARE(bool(translator), installed);
        const QString saveAs = QCoreApplication::translate("QFileDialog", "Save As");
        const QString undo = QCoreApplication::translate("QLineEdit", "&Undo");
        // The translator is removed before the comparisons, so a failing QCOMPARE cannot leave it
        // installed for the tests that run after this one.
        if (translator)
            QCoreApplication::removeTranslator(translator.get());
        // A text counts as translated when it differs from Qt's English source, and it must differ
        // exactly when a catalogue was installed.
        QCOMPARE(saveAs != QStringLiteral("Save As"), installed);
        QCOMPARE(undo != QStringLiteral("&Undo"), installed);
    }
};

ZD_REGISTER_TEST(TstZQQtTranslations)
#include "TstZQQtTranslations.moc"
