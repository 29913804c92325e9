/*
 * Tests the board's small views by rendering them into images or reading their geometry and text.
 * ZVFillView must paint its default separator colour, a set colour, or nothing, take its separator
 * colour from the palette, and leave rounded corners unpainted. ZVLabel must show plain text on
 * one line, cut at the tail with an ellipsis when narrow. The tool strip's "Close Details" button
 * must start hidden, sit at the right end, and hide before the delegate is told to collapse, with
 * or without a delegate.
 */
#include "TestMain.h"

#include "board/ZVBaseToolViewController.h"
#include "board/ZVFillView.h"
#include "board/ZVLabel.h"

#include <QImage>
#include <QPointer>
#include <QTest>
#include <QToolButton>

namespace {

QColor centrePixel(QWidget& widget)
{
    // Renders the widget and its children onto a transparent image and returns the middle pixel,
    // for example (10, 5) for a 20 x 10 view. An area the widget leaves unpainted reads alpha 0.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(widget.width() / 2, widget.height() / 2);
}

// Counts collapse calls and records whether the button was still visible at the moment of the
// call. It starts true, so the test passes only if a call really saw the button hidden.
class RecordingDelegate : public QObject, public ZVBaseToolDelegate {
public:
    void collapseDetail() override
    {
        ++collapses;
        buttonVisibleWhenCalled = strip && strip->collapseButton()->isVisible();
    }
    int collapses = 0;
    bool buttonVisibleWhenCalled = true;
    ZVBaseToolViewController* strip = nullptr;
};

} // namespace

class TstZVBoardViews : public QObject {
    Q_OBJECT
private slots:
    void fillViewPaints_data();
    void fillViewPaints();
    void separatorFollowsThePalette();
    void labelShowsPlainTextOnOneLine_data();
    void labelShowsPlainTextOnOneLine();
    void toolStripStartsWithoutCloseDetails();
    void closeDetailsHidesBeforeCollapsing();
    void closeDetailsWithoutDelegate();
};

void TstZVBoardViews::fillViewPaints_data()
{
    QTest::addColumn<bool>("setColor");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("painted");
    // The separator colour is the palette's text colour at 18 % (alpha 46 of 255), a faint line
    // on either theme; the view below has dark blue text on a light window.
    QTest::newRow("separator by default") << false << QColor() << QColor(10, 20, 200, 46);
    QTest::newRow("set colour") << true << QColor(Qt::red) << QColor(Qt::red);
    // A set but invalid colour is passed as nullopt, which means transparent rather than the
    // separator default.
    QTest::newRow("no colour is transparent") << true << QColor() << QColor(Qt::transparent);
}

void TstZVBoardViews::fillViewPaints()
{
    QFETCH(bool, setColor);
    QFETCH(QColor, color);
    QFETCH(QColor, painted);
    ZVFillView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::WindowText, QColor(10, 20, 200));
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    // Text gets a different colour from WindowText, so a fill taken from the wrong palette role
    // fails the comparison.
    palette.setColor(QPalette::Text, QColor(200, 20, 10));
    view.setPalette(palette);
    view.resize(20, 10);
    if (setColor)
        view.setFillColor(color.isValid() ? std::optional<QColor>(color) : std::nullopt);
    // rgb() drops alpha, so the alpha is compared separately.
    QCOMPARE(view.fillColor().rgb(), painted.rgb());
    QCOMPARE(view.fillColor().alpha(), painted.alpha());
    const QColor pixel = centrePixel(view);
    QCOMPARE(pixel.alpha(), painted.alpha());
    // Reading a premultiplied pixel back can round the channels of a faint colour, so rgb is
    // compared only for opaque fills.
    if (painted.alpha() == 255)
        QCOMPARE(pixel.rgb(), painted.rgb());
}

void TstZVBoardViews::separatorFollowsThePalette()
{
    std::unique_ptr<ZVFillView> view(ZVFillView::separator());
    view->resize(20, 10);
    // The separator has square corners, and its colour follows WindowText when painted: white text
    // gives a lighter pixel than black.
    QCOMPARE(view->cornerRadius(), 0.0);
    QPalette light = view->palette();
    light.setColor(QPalette::WindowText, Qt::black);
    view->setPalette(light);
    const QColor onLight = centrePixel(*view);
    QPalette dark = light;
    dark.setColor(QPalette::WindowText, Qt::white);
    view->setPalette(dark);
    const QColor onDark = centrePixel(*view);
    QVERIFY(onLight.alpha() > 0);
    QVERIFY(onDark.lightness() > onLight.lightness());

    // Rounded corners leave the corner itself unpainted.
    std::unique_ptr<ZVFillView> rounded(ZVFillView::viewWithFillColor(QColor(Qt::blue), 8));
    // With radius 8 on a 40 x 40 view, the corner (0, 0) lies outside the arc, while the centre
    // (20, 20) is pure blue.
    rounded->resize(40, 40);
    QImage image(rounded->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    rounded->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(20, 20), QColor(Qt::blue));
}

void TstZVBoardViews::labelShowsPlainTextOnOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("elided");
    QTest::newRow("fits") << "example.com" << 400 << false;
    QTest::newRow("markup stays text") << "<b>host</b>" << 400 << false;
    QTest::newRow("cut at the tail") << "a-very-long-host-name.example.com" << 60 << true;
    QTest::newRow("line break stays on one line") << "first\nsecond" << 400 << false;
}

void TstZVBoardViews::labelShowsPlainTextOnOneLine()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, elided);
    ZVLabel label;
    label.setText(text);
    label.resize(width, label.sizeHint().height());
    // text() keeps the string as given, while displayedText() may differ: a newline shows as a
    // space, and a long text is cut at the tail.
    QCOMPARE(label.text(), text);
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.textInteractionFlags(), Qt::NoTextInteraction);
    QCOMPARE(label.font().pixelSize(), 13);
    // A minimum width of 0 lets a layout narrow the label below its text, which is where eliding
    // is needed.
    QCOMPARE(label.minimumSizeHint().width(), 0);
    const QString shown = label.displayedText();
    QVERIFY(!shown.contains(u'\n'));
    if (elided) {
        // The elided text ends in U+2026 and is otherwise a prefix of the original. At width 60
        // the long host name is cut this way.
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(text.startsWith(shown.chopped(1)));
    } else {
        QCOMPARE(shown, QString(text).replace(u'\n', u' '));
    }
    // Whatever is shown fits within the label's width.
    QVERIFY(label.fontMetrics().horizontalAdvance(shown) <= width);
}

void TstZVBoardViews::toolStripStartsWithoutCloseDetails()
{
    ZVBaseToolViewController strip;
    // The strip starts at 1000 x 34 with the button hidden, though it already has its text,
    // tooltip and icon.
    QCOMPARE(strip.size(), QSize(1000, 34));
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QToolButton* button = strip.collapseButton();
    QVERIFY(!button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("Close Details"));
    QCOMPARE(button->toolTip(), QStringLiteral("Hides the connection's details. Select a connection to see them again."));
    QVERIFY(!button->icon().isNull());
    strip.hideCollapseButton(false);
    QVERIFY(button->isVisible());
    // Right end, 10 px inside, centred vertically.
    QTRY_COMPARE(button->geometry().right(), strip.width() - 10 - 1);
    QCOMPARE(button->geometry().center().y(), strip.rect().center().y());
    strip.hideCollapseButton(true);
    QVERIFY(!button->isVisible());
}

void TstZVBoardViews::closeDetailsHidesBeforeCollapsing()
{
    ZVBaseToolViewController strip;
    auto delegate = std::make_unique<RecordingDelegate>();
    delegate->strip = &strip;
    strip.setDelegate(delegate.get());
    strip.show();
    strip.hideCollapseButton(false);
    // A click calls the delegate once, and by then the button is already hidden.
    QTest::mouseClick(strip.collapseButton(), Qt::LeftButton);
    QCOMPARE(delegate->collapses, 1);
    QVERIFY(!delegate->buttonVisibleWhenCalled);
    QVERIFY(!strip.collapseButton()->isVisible());
    // A delegate that is gone is not called.
    delegate.reset();
    QVERIFY(!strip.delegate());
    strip.hideCollapseButton(false);
    strip.collapseAction();
    QVERIFY(!strip.collapseButton()->isVisible());
}

void TstZVBoardViews::closeDetailsWithoutDelegate()
{
    ZVBaseToolViewController strip;
    strip.show();
    strip.hideCollapseButton(false);
    // Without any delegate, a click still hides the button.
    QTest::mouseClick(strip.collapseButton(), Qt::LeftButton);
    QVERIFY(!strip.collapseButton()->isVisible());
}

ZD_REGISTER_TEST(TstZVBoardViews)
#include "TstZVBoardViews.moc"
