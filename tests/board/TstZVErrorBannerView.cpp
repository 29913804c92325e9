#include "TestMain.h"

#include "board/ZVErrorBannerView.h"
#include "platform/Clock.h"

#include <QCursor>
#include <QLabel>
#include <QTest>

#include <memory>

// The error banner: how long a message stays, how wide it may grow, its fades, the pointer and
// the click.
class TstZVErrorBannerView : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<zd::ScopedTimeScale> scale;
    std::unique_ptr<QWidget> host;

    ZVErrorBannerView* makeBanner(int hostWidth = 800)
    {
        host = std::make_unique<QWidget>();
        host->resize(hostWidth, 400);
        auto* banner = new ZVErrorBannerView(host.get());
        // Away from the pointer, which would otherwise hold the banner.
        banner->move(hostWidth / 4, 200);
        QCursor::setPos(QPoint(-100, -100));
        host->show();
        return banner;
    }

private slots:
    void init() { scale = std::make_unique<zd::ScopedTimeScale>(0.02); }
    void cleanup()
    {
        host.reset();
        scale.reset();
    }

    void visibleDuration_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<double>("seconds");
        QTest::newRow("short: at least 5") << 10 << 5.0;
        QTest::newRow("50 units: 5") << 50 << 5.0;
        QTest::newRow("between the bounds") << 100 << 8.0;
        QTest::newRow("long: at most 10") << 200 << 10.0;
    }
    void visibleDuration()
    {
        QFETCH(int, length);
        QFETCH(double, seconds);
        QCOMPARE(ZVErrorBannerView::visibleDurationForMessage(QString(length, u'x')), seconds);
    }

    void durationCountsUtf16Units()
    {
        // 50 characters outside the basic plane are 100 UTF-16 units: 8 s, not 5 s.
        QString text;
        for (int i = 0; i < 50; ++i)
            text += QString::fromUcs4(U"\U0001F600", 1);
        QCOMPARE(ZVErrorBannerView::visibleDurationForMessage(text), 8.0);
    }

    void widthBudget_data()
    {
        QTest::addColumn<int>("hostWidth");
        QTest::addColumn<double>("budget");
        QTest::newRow("narrow host") << 300 << 212.0;
        QTest::newRow("wide host: capped") << 1200 << 412.0;
        QTest::newRow("tiny host: at least 80") << 100 << 80.0;
    }
    void widthBudget()
    {
        QFETCH(int, hostWidth);
        QFETCH(double, budget);
        ZVErrorBannerView* banner = makeBanner(hostWidth);
        QCOMPARE(banner->textWidthBudget(), budget);
        banner->showMessage(QStringLiteral("wwwwwwwww ").repeated(40));
        QVERIFY(banner->messageLabel()->width() <= budget);
        QVERIFY(banner->width() <= 460);
        QCOMPARE(banner->width(), 48 + banner->messageLabel()->width());
    }

    void longMessageShowsThreeLinesCutAtTheEnd()
    {
        ZVErrorBannerView* banner = makeBanner(300);
        const QString words = QStringLiteral("engine refused the rule because ").repeated(12) + "END";
        banner->showMessage(words);
        const QStringList lines = banner->displayedText().split(u'\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        QVERIFY(!banner->displayedText().contains("END"));
        QCOMPARE(banner->message(), words);
    }

    void markupShownLiterally()
    {
        ZVErrorBannerView* banner = makeBanner();
        banner->showMessage(QStringLiteral("<b>x</b>"));
        QCOMPARE(banner->messageLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(banner->displayedText(), QStringLiteral("<b>x</b>"));
        QCOMPARE(banner->accessibleName(), QStringLiteral("<b>x</b>"));
    }

    void emptyMessageShowsNothing()
    {
        ZVErrorBannerView* banner = makeBanner();
        banner->showMessage(QString());
        QVERIFY(!banner->isVisible());
        QVERIFY(!banner->showing());
        QCOMPARE(banner->generation(), quint64(0));
    }

    // The message's stay runs on the real clock while the fade-in is watched: shown at real time
    // it stays 5 s, which no stall of the test outlasts. Then it is left to go by itself at the
    // fast clock, so that the message's own timer is what dismisses it.
    void fadesInStaysAndFadesOut()
    {
        ZVErrorBannerView* banner = makeBanner();
        QVERIFY(!banner->isVisible());
        QVERIFY(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
        const QString message(50, u'a'); // 5 s
        {
            zd::ScopedTimeScale held(1.0);
            banner->showMessage(message);
        }
        QVERIFY(banner->isVisible());
        QVERIFY(banner->showing());
        QVERIFY(!banner->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_COMPARE(banner->alpha(), 1.0);
        QVERIFY(banner->showing());

        // The same message again at the fast clock: the text stays up, and its own 100 ms end it.
        banner->showMessage(message);
        QCOMPARE(banner->alpha(), 1.0);
        QTRY_VERIFY(!banner->showing());
        QVERIFY(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_VERIFY(!banner->isVisible());
        QCOMPARE(banner->alpha(), 0.0);
    }

    void secondMessageReplacesWithoutFade()
    {
        ZVErrorBannerView* banner = makeBanner();
        {
            zd::ScopedTimeScale held(1.0); // the first message's 5 s do not run out meanwhile
            banner->showMessage(QStringLiteral("first"));
        }
        QTRY_COMPARE(banner->alpha(), 1.0);
        banner->showMessage(QStringLiteral("second"));
        // Fully shown already: the text changes with no new fade.
        QCOMPARE(banner->alpha(), 1.0);
        QCOMPARE(banner->displayedText(), QStringLiteral("second"));
        QVERIFY(banner->showing());
    }

    void messageDuringFadeOutKeepsTheBanner()
    {
        ZVErrorBannerView* banner = makeBanner();
        // Caught part way through the fade-out: at twice real time it takes 500 ms; a stall that
        // outlasts it leaves nothing to test, and the round is made again.
        bool caught = false;
        for (int round = 0; round < 5 && !caught; ++round) {
            {
                zd::ScopedTimeScale shown(1.0); // the message's 5 s do not run out meanwhile
                banner->showMessage(QStringLiteral("first"));
            }
            QTRY_COMPARE(banner->alpha(), 1.0);
            zd::ScopedTimeScale slowFade(2.0);
            banner->dismiss();
            QVERIFY(!banner->showing());
            QTRY_VERIFY(banner->alpha() < 1.0);
            caught = banner->isVisible() && banner->alpha() > 0.0;
            if (!caught)
                QTRY_VERIFY(!banner->isVisible());
        }
        QVERIFY(caught);
        // The fade-in takes 540 ms at three times real time, longer than the whole fade-out: once
        // it is over, the fade-out would have ended too, and had it hidden the banner it shows.
        zd::ScopedTimeScale slowerFadeIn(3.0);
        banner->showMessage(QStringLiteral("second"));
        QVERIFY(banner->showing());
        static_assert(ZVErrorBannerView::kFadeInMs * 3 >= ZVErrorBannerView::kFadeOutMs * 2);
        QTRY_VERIFY(banner->alpha() >= 1.0);
        QVERIFY(banner->isVisible());
        QVERIFY(banner->showing());
        QCOMPARE(banner->displayedText(), QStringLiteral("second"));
    }

    void pointerHoldsAndLeavingDismisses()
    {
        ZVErrorBannerView* banner = makeBanner();
        banner->showMessage(QString(50, u'a'));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(banner, &enter);
        QVERIFY(banner->pointerInside());
        QTest::qWait(250); // more than the 5 s (100 ms) the message had
        QVERIFY(banner->showing());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(banner, &leave);
        QVERIFY(!banner->pointerInside());
        QVERIFY(banner->showing());
        QTRY_VERIFY(!banner->showing()); // 2 s (40 ms) after leaving
        QTRY_VERIFY(!banner->isVisible());
    }

    void clickDismisses()
    {
        ZVErrorBannerView* banner = makeBanner();
        banner->showMessage(QStringLiteral("refused"));
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!banner->showing());
        QTRY_VERIFY(!banner->isVisible());
        // A hidden banner lets clicks through to the views beneath.
        QVERIFY(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
};

ZD_REGISTER_TEST(TstZVErrorBannerView)
#include "TstZVErrorBannerView.moc"
