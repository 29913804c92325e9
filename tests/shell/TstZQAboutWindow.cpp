/*
 * Qt Test cases for the about window controller: its static helpers versionText, licenseString and
 * websiteAddress, and its fixed widget geometry. The website test installs a UrlRecorder as the
 * URL handler for the website's scheme, so opening the address reaches the recorder instead of a
 * browser. The recorder also notes how many analytics events had been logged at that moment, which
 * shows the click logs before it opens. The handler and the analytics client are removed before
 * any check, so they do not outlive the test.
 */
#include "shell/ZQAboutWindowController.h"
#include "tests/common/TestMain.h"
#include "tests/shell/ShellTestSupport.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

// Stands in for the browser: records each address and how many events were logged before it.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Shared with the test so open() can read how many events the recording client holds.
    std::shared_ptr<RecordingAnalyticsClient> client;
    QList<QUrl> opened;
    QList<int> eventsBefore;
public slots:
    // Called by name through QDesktopServices::setUrlHandler(scheme, this, "open"), so it must
    // stay a slot with this name taking a const QUrl&.
    void open(const QUrl& url)
    {
        opened.append(url);
        // Records the event count at the moment the address opens, so the test can tell whether
        // logging came first.
        eventsBefore.append(int(client->events.size()));
    }
};

class TstZQAboutWindow : public QObject {
    Q_OBJECT
private slots:
    void versionLine();
    void acknowledgementsNameWhatThisBuildUses_data();
    void acknowledgementsNameWhatThisBuildUses();
    void windowLayout();
    void websiteButtonLogsThenOpens();
};

void TstZQAboutWindow::versionLine()
{
    // The line reads "Version: " followed by the version and then the build number in parentheses.
    QCOMPARE(ZQAboutWindowController::versionText(QStringLiteral("2.1"), QStringLiteral("345")),
             QStringLiteral("Version: 2.1 (345)"));
}

void TstZQAboutWindow::acknowledgementsNameWhatThisBuildUses_data()
{
    QTest::addColumn<QString>("package");
    // A phrase that must appear somewhere in that package's paragraph, not the full licence text.
    QTest::addColumn<QString>("licence");
    QTest::newRow("Qt") << "Qt 6" << "GNU Lesser General Public License version 3";
    QTest::newRow("QtKeychain") << "QtKeychain" << "Redistribution and use in source and binary forms";
    QTest::newRow("http-parser") << "http-parser" << "Permission is hereby granted, free of charge";
    QTest::newRow("libplist") << "libplist" << "either version 2.1 of the License";
    QTest::newRow("libseccomp") << "libseccomp" << "version 2.1 of the GNU Lesser General Public License";
    QTest::newRow("simdjson") << "simdjson" << "Apache License, Version 2.0";
}

// Each package has its own paragraph: its name on a line of its own, then its terms.
void TstZQAboutWindow::acknowledgementsNameWhatThisBuildUses()
{
    QFETCH(QString, package);
    QFETCH(QString, licence);
    // Paragraphs are separated by a blank line.
    const QStringList paragraphs = ZQAboutWindowController::licenseString().split(QStringLiteral("\n\n"));
    const auto it = std::find_if(paragraphs.begin(), paragraphs.end(),
                                 [&](const QString& p) { return p.section(QLatin1Char('\n'), 0, 0) == package; });
    // QVERIFY2 prints the package name when no paragraph for it is found.
    QVERIFY2(it != paragraphs.end(), qPrintable(package));
    QVERIFY(it->contains(QStringLiteral("Copyright")));
    QVERIFY(it->contains(licence));
}

void TstZQAboutWindow::windowLayout()
{
    ZQAboutWindowController about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // The window is 500 by 300 and cannot be resized, since its minimum and maximum sizes are
    // equal.
    QCOMPARE(about.size(), QSize(500, 300));
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QVERIFY(about.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(about.nameLabel()->text(), QStringLiteral("Zelto Dashboard"));
    QCOMPARE(about.nameLabel()->font().pixelSize(), 40);
    QCOMPARE(about.nameLabel()->geometry().topLeft(), QPoint(120, 25));
    QCOMPARE(about.versionLabel()->x(), 125);
    // QRect::bottom() is inclusive, so adding 1 gives the first row below the name label. The
    // version label starts 5 pixels below that.
    QCOMPARE(about.versionLabel()->y(), about.nameLabel()->geometry().bottom() + 1 + 5);
    const QRect text = about.acknowledgementsView()->geometry();
    // The same +1 turns inclusive edges into exclusive ones: the text view ends 20 pixels from the
    // right edge and 40 from the bottom edge.
    QCOMPARE(text.right() + 1, 500 - 20);
    QCOMPARE(text.bottom() + 1, 300 - 40);
    QCOMPARE(about.acknowledgementsView()->toPlainText(), ZQAboutWindowController::licenseString());
    QVERIFY(about.acknowledgementsView()->isReadOnly());
    const QRect button = about.websiteButton()->geometry();
    // The button sits 15 pixels from the right edge and 10 from the bottom edge.
    QCOMPARE(button.right() + 1, 500 - 15);
    QCOMPARE(button.bottom() + 1, 300 - 10);
}

void TstZQAboutWindow::websiteButtonLogsThenOpens()
{
    auto client = std::make_shared<RecordingAnalyticsClient>();
    // Marked configured so that logEvent passes the event on to this client.
    client->configured = true;
    ZQAnalytics::setClient(client);
    UrlRecorder recorder;
    recorder.client = client;
    // The build's setting, "https://zelto.example/" unless configured otherwise, opened as it is.
    const QUrl website(QStringLiteral(ZD_TEST_EXPECTED_WEBSITE));
    QVERIFY(website.isValid());
    QCOMPARE(ZQAboutWindowController::websiteAddress(), QStringLiteral(ZD_TEST_EXPECTED_WEBSITE));
    QDesktopServices::setUrlHandler(website.scheme(), &recorder, "open");

    ZQAboutWindowController about;
    QTest::mouseClick(about.websiteButton(), Qt::LeftButton);

    // The handler and the client are cleared before the checks, because a failing QCOMPARE returns
    // early and would leave them installed for later tests.
    QDesktopServices::unsetUrlHandler(website.scheme());
    ZQAnalytics::setClient(nullptr);
    QCOMPARE(client->names(), QStringList{QStringLiteral("about_website_opened")});
    QCOMPARE(recorder.opened, QList<QUrl>{website});
    // Exactly one event had been logged when the address opened, so the click logs first and opens
    // second.
    QCOMPARE(recorder.eventsBefore, QList<int>{1});
}

ZD_REGISTER_TEST(TstZQAboutWindow)
#include "TstZQAboutWindow.moc"
