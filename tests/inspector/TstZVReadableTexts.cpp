#include "tests/inspector/InspectorTestSupport.h"
#include "tests/inspector/detail/DetailTestTools.h"
#include "TestMain.h"

#include "engine/util/ZVUtils.h"
#include "inspector/detail/ZVSectionView.h"
#include "inspector/detail/ZVSelectableField.h"
#include "inspector/detail/ZVStringTableModel.h"
#include "inspector/detail/ZVTunnelDetailGeneralView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTextDocumentFragment>

using namespace inspectortest;

namespace {

// What the tooltip machinery puts on screen for a tooltip text: markup when it guesses rich text,
// the characters themselves otherwise.
QString toolTipAsShown(const QString& tip)
{
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

const QString kOverride = QStringLiteral("id=\u202Etxt.exe");

} // namespace

// Engine text as the user reads it in the inspector: tooltips literally, single lines in their
// own order, while copies keep every character.
class TstZVReadableTexts : public QObject {
    Q_OBJECT

private slots:
    void routeToolTip_data()
    {
        QTest::addColumn<QString>("chain");
        QTest::newRow("arrow") << QStringLiteral("Proxy -> Node 3");
        QTest::newRow("ampersand") << QStringLiteral("A & B");
        QTest::newRow("markup") << QStringLiteral("A <b>B</b>");
    }

    void routeToolTip()
    {
        QFETCH(QString, chain);
        ZVTunnelDetailGeneralView view;
        view.setTunnelInfo(*tunnel(1, {{"chainPath", chain}}));
        // The Route section.
        QCOMPARE(toolTipAsShown(view.sectionViews().at(3)->toolTip()), chain);
    }

    void tableCellsShowNoOverride()
    {
        ZVStringTableModel model({QStringLiteral("Name"), QStringLiteral("Value")});
        model.setRows({{QStringLiteral("Cookie"), kOverride}});
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("id=txt.exe"));
        QCOMPARE(model.text(0, 1), kOverride);
    }

    void fieldShowsNoOverride()
    {
        ZVSelectableField field;
        field.resize(400, 20);
        field.setValue(kOverride);
        QCOMPARE(field.displayedText(), QStringLiteral("id=txt.exe"));
        QCOMPARE(field.value(), kOverride);
    }

    // A value longer than the field holds shows its cut even where the part held fits the field,
    // as zero-width characters do; copying all of it gives the value whole.
    void cutValueShowsItsCut()
    {
        const auto clipboard = detailtest::RecordingClipboard::install();
        ZVSelectableField field;
        field.resize(400, 20);
        const QString value = QString(ZVSelectableField::kHeldCharacters, QChar(0x200B)) + QStringLiteral("tail");
        field.setValue(value);
        QCOMPARE(field.text().size(), ZVSelectableField::kHeldCharacters);
        QVERIFY(field.displayedText().endsWith(QChar(0x2026)));
        field.selectAll();
        field.copyValue();
        QCOMPARE(clipboard->texts, QStringList{value});
        field.setValue(QString(ZVSelectableField::kHeldCharacters, QChar(0x200B)));
        QVERIFY(!field.displayedText().endsWith(QChar(0x2026)));
        detailtest::RecordingClipboard::uninstall();
    }

    // While text is selected the field draws as a line edit, from the text it holds: that text has
    // no control, and both ways of copying give the selected part of the value with its controls.
    void selectionShowsNoOverride_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");  // -1: all
        QTest::addColumn<QString>("copied");
        QTest::newRow("all") << kOverride << 0 << -1 << kOverride;
        // A control acts on what follows it, so it goes with that text.
        QTest::newRow("text after the override") << kOverride << 3 << 3 << QStringLiteral("\u202Etxt");
        QTest::newRow("text before the override") << kOverride << 0 << 3 << QStringLiteral("id=");
        QTest::newRow("isolates around the middle")
            << QStringLiteral("a\u2067bc\u2069d") << 1 << 2 << QStringLiteral("\u2067bc");
        QTest::newRow("controls at the end") << QStringLiteral("ab\u202C\u2069") << 1 << 1
                                             << QStringLiteral("b\u202C\u2069");
        QTest::newRow("longer than a line edit keeps")
            << QStringLiteral("\u202E") + QString(40000, u'x') + QStringLiteral("\u202Cend") << 0 << -1
            << QStringLiteral("\u202E") + QString(40000, u'x') + QStringLiteral("\u202Cend");
    }

    void selectionShowsNoOverride()
    {
        QFETCH(QString, value);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, copied);
        const auto clipboard = detailtest::RecordingClipboard::install();
        ZVSelectableField field;
        field.resize(400, 20);
        field.setValue(value);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.setFocus();
        if (length < 0)
            field.selectAll();
        else
            field.setSelection(start, length);
        QVERIFY(field.hasSelectedText());
        const QString shown = ZVUtils::withoutBidiControls(value);
        QCOMPARE(field.text(), shown.left(field.maxLength()));
        QVERIFY(shown.contains(field.selectedText()));
        QCOMPARE(field.value(), value);

        QTest::keySequence(&field, QKeySequence::Copy);
        QCOMPARE(clipboard->texts, QStringList{copied});

        QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), field.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&field, &request);
        auto* menu = field.findChild<QMenu*>();
        QVERIFY(menu);
        const QList<QAction*> items = menu->actions();
        const auto copy = std::find_if(items.cbegin(), items.cend(),
                                       [](const QAction* a) { return a->text().startsWith(QStringLiteral("&Copy\t")); });
        QVERIFY(copy != items.cend());
        (*copy)->trigger();
        menu->close();
        QCOMPARE(clipboard->texts, (QStringList{copied, copied}));
        detailtest::RecordingClipboard::uninstall();
    }
};

ZD_REGISTER_TEST(TstZVReadableTexts)
#include "TstZVReadableTexts.moc"
