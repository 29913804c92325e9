#include "board/ZVLabel.h"
#include "engine/localization/ZVLocalization.h"
#include "shell/ZQAboutWindowController.h"
#include "shell/ZQCacheFolderAlert.h"
#include "shell/ZQMenuBar.h"
#include "shell/ZQMenuTarget.h"
#include "shell/ZQProfileNameSheet.h"
#include "shell/ZQShellTexts.h"
#include "shell/ZQText.h"
#include "tests/common/TestMain.h"
#include "tests/shell/ConnectTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTranslator>

#include <cstring>
#include <memory>

namespace {

// Notes every shell text asked for and answers none, so each stays English.
class AskedTexts final : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (context && std::strcmp(context, kZQTextContext) == 0)
            asked.insert(QString::fromUtf8(sourceText));
        return QString();
    }
    bool isEmpty() const override { return false; }
    mutable QSet<QString> asked;
};

class IdleTarget final : public ZQMenuTarget {
public:
    void about() override {}
    void hide() override {}
    void hideOthers() override {}
    void showAll() override {}
    void terminate() override {}
    void close() override {}
    void showConnectWindow() override {}
};

QStringList placeholders(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%[0-9]+\\$@|%@"));
    QStringList found;
    for (const QRegularExpressionMatch& m : placeholder.globalMatch(text))
        found << m.captured();
    found.sort();
    return found;
}

// The leaf items of a menu bar by their menu's title: "Edit/Copy".
QStringList menuTitles(QMenuBar* bar)
{
    QStringList titles;
    for (QAction* top : bar->actions()) {
        if (top->menu())
            titles << top->text();
    }
    for (QAction* leaf : ZQMenuBar::leafActions(bar))
        titles << leaf->text();
    return titles;
}

} // namespace

// The shell's texts in the board's language.
class TstZQShellTexts : public QObject {
    Q_OBJECT
private slots:
    // Every text the menu bar, the connect, about and profile windows and the cache alert ask for.
    void initTestCase()
    {
        AskedTexts recorder;
        QCoreApplication::installTranslator(&recorder);
        {
            ConnectFixture connect;
            ZQAboutWindowController about;
            IdleTarget target;
            QWidget window;
            std::unique_ptr<QMenuBar> bar(ZQMenuBar::build(&target, &window));
            ZQProfileNameSheet sheet(QString(), QString(), nullptr);
            for (const auto problem : {ZVUtils::CacheFolderProblem::NotAFolder, ZVUtils::CacheFolderProblem::NotOwned,
                                       ZVUtils::CacheFolderProblem::OpenToOthers})
                QVERIFY(!ZQCacheFolderAlert::text(problem, QStringLiteral("/c")).isEmpty());
        }
        QCoreApplication::removeTranslator(&recorder);
        QVERIFY(recorder.asked.contains(QStringLiteral("Connect to other device")));
        QVERIFY(recorder.asked.contains(QStringLiteral("Connect via USB")));
        QVERIFY(recorder.asked.contains(QStringLiteral("Acknowledgments")));
        m_asked = recorder.asked;
    }

    // A row for each language the board speaks and for each table the program carries, so a
    // language left without a table, a table left out of the resources and a table of a language
    // the board does not know all show up here.
    void everyLanguageCoversEveryText_data()
    {
        QTest::addColumn<QString>("code");
        QSet<QString> codes;
        for (const QString& code : ZVLocalization::supportedLanguages())
            codes.insert(code);
        codes.remove(QStringLiteral("en"));
        const QDir shipped(QStringLiteral(":/ZeltoDashboard/lang"), QStringLiteral("*.lang"));
        for (const QFileInfo& table : shipped.entryInfoList(QDir::Files))
            codes.insert(table.completeBaseName());
        QStringList sorted(codes.cbegin(), codes.cend());
        sorted.sort();
        for (const QString& code : std::as_const(sorted))
            QTest::newRow(qPrintable(code)) << code;
    }

    // The language's table has every text the shell asks for, each entry keeping its English
    // text's placeholders.
    void everyLanguageCoversEveryText()
    {
        QFETCH(QString, code);
        QVERIFY2(ZVLocalization::supportedLanguages().contains(code), qPrintable(code));
        const QHash<QString, QString> texts = ZQShellTexts::table(code);
        for (const QString& text : std::as_const(m_asked))
            QVERIFY2(texts.contains(text), qPrintable(text));
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            QVERIFY2(placeholders(it.value()) == placeholders(it.key()), qPrintable(it.key()));
    }

    void headingFitsInEveryLanguage_data() { everyLanguageCoversEveryText_data(); }

    // The connect window is of fixed width, and its heading is drawn on one line: a translation too
    // long for it would be cut.
    void headingFitsInEveryLanguage()
    {
        QFETCH(QString, code);
        const QString heading = ZQShellTexts::table(code).value(QStringLiteral("New Dashboard"));
        QVERIFY(!heading.isEmpty());
        const std::unique_ptr<QTranslator> translator(ZQShellTexts::install(code));
        QVERIFY(translator);
        ConnectFixture fixture;
        QCoreApplication::removeTranslator(translator.get());
        const ZVLabel* drawn = nullptr;
        for (const ZVLabel* label : fixture.vc()->findChildren<ZVLabel*>()) {
            if (label->text() == heading)
                drawn = label;
        }
        QVERIFY(drawn);
        QCOMPARE(drawn->displayedText(), heading);
    }

    void windowsFollowLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("menu");     // among the menu bar's titles
        QTest::addColumn<QString>("connect");      // the connect window's button
        QTest::addColumn<QString>("usb");          // its third way to connect
        QTest::newRow("German") << "de" << true
                                << QStringList{"Bearbeiten", "Mit anderem Gerät verbinden", "Alles auswählen", "Suchen …"}
                                << "Verbinden" << "Über USB verbinden";
        QTest::newRow("English needs none")
            << "en" << false << QStringList{"Edit", "Connect to other device", "Select All", "Find\u2026"} << "Connect"
            << "Connect via USB";
        // A language without a table stays English.
        QTest::newRow("without a table") << "es" << false << QStringList{"Edit", "Connect to other device"}
                                         << "Connect" << "Connect via USB";
    }

    void windowsFollowLanguage()
    {
        QFETCH(QString, code);
        QFETCH(bool, installed);
        QFETCH(QStringList, menu);
        QFETCH(QString, connect);
        QFETCH(QString, usb);
        const std::unique_ptr<QTranslator> translator(ZQShellTexts::install(code));
        QCOMPARE(bool(translator), installed);
        IdleTarget target;
        QWidget window;
        const std::unique_ptr<QMenuBar> bar(ZQMenuBar::build(&target, &window));
        ConnectFixture fixture;
        if (translator)
            QCoreApplication::removeTranslator(translator.get());
        const QStringList titles = menuTitles(bar.get());
        for (const QString& title : std::as_const(menu))
            QVERIFY2(titles.contains(title), qPrintable(titles.join(u'|')));
        // "File" is set without lookup, in every language.
        QVERIFY(titles.contains(QStringLiteral("File")));
        QCOMPARE(fixture.vc()->connectButton()->text(), connect);
        QCOMPARE(fixture.vc()->usbButton()->text(), usb);
    }

private:
    QSet<QString> m_asked;
};

ZD_REGISTER_TEST(TstZQShellTexts)
#include "TstZQShellTexts.moc"
