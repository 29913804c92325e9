#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "inspector/detail/ZVSectionView.h"
#include "inspector/detail/ZVSelectableField.h"
#include "inspector/detail/ZVStringTableModel.h"
#include "inspector/detail/ZVTunnelDetailGeneralView.h"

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
        field.setText(kOverride);
        QCOMPARE(field.displayedText(), QStringLiteral("id=txt.exe"));
        QCOMPARE(field.text(), kOverride);
    }
};

ZD_REGISTER_TEST(TstZVReadableTexts)
#include "TstZVReadableTexts.moc"
