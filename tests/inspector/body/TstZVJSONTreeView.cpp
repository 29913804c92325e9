/*
 * Tests the JSON outline view: how single values are typed and shown, how each node's key and path
 * are formed and copied, how much of a tree is built when it is shown, and how a search colours
 * and expands rows without resetting the model. init gives every test a fresh shown view and a
 * recording clipboard, both removed in cleanup, so clipboard->texts holds only what the current
 * test copied. Rows are addressed as lists of child rows starting at the root node, which is
 * itself the model's single top row. The search is applied only after typing pauses, so tests that
 * search wait with QTRY_ macros.
 */
#include "tests/inspector/detail/DetailTestTools.h"
#include "TestMain.h"

#include "board/ZVSearchField.h"
#include "inspector/body/ZVJSONTreeModel.h"
#include "inspector/body/ZVJSONTreeNode.h"
#include "inspector/body/ZVJSONTreeView.h"
#include "platform/Clock.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

// An object document is returned as an object; anything else, invalid text included, becomes the
// document's array, which is empty for a non-array document.
QJsonValue parse(const char* json)
{
    return QJsonDocument::fromJson(json).isObject() ? QJsonValue(QJsonDocument::fromJson(json).object())
                                                    : QJsonValue(QJsonDocument::fromJson(json).array());
}

// QJsonObject sorts its keys, so the root's rows are a, a.b, flag, name, off; "a.b" is one key
// containing a dot, and the string "true" sits next to the Boolean true for the search-colour
// checks.
const char* const kSample = R"({"a": [{"b": 1, "deep": {"x": "hidden"}}, "true"], "flag": true, "off": false,
                               "name": "value", "a.b": null})";

} // namespace

using namespace detailtest;

// The JSON tree: node values and paths, lazy building, search colouring without model resets,
// copying, and the model's consistency across trees and searches.
class TstZVJSONTreeView : public QObject {
    Q_OBJECT

private:
    // Set in init and removed in cleanup; texts lists each copied text in order, and the copy
    // tests compare the whole list.
    std::shared_ptr<RecordingClipboard> clipboard;
    std::unique_ptr<ZVJSONTreeView> view;

    // The node at a path of child rows below the root.
    ZVJSONTreeNode* nodeAt(QList<int> rows) const
    {
        // The walk starts at the root node, so nodeAt({}) is the single top-level row.
        ZVJSONTreeNode* node = view->model()->root();
        // A missing child ends the walk with nullptr instead of dereferencing it, so a path that
        // goes too deep yields a null node.
        for (int row : rows)
            node = node ? node->child(row) : nullptr;
        return node;
    }
    QModelIndex indexAt(QList<int> rows) const { return view->model()->indexOf(nodeAt(rows)); }
    // Goes through the real search field, so the text passes the same trimming and delay that
    // typed input gets.
    void typeSearch(const QString& text) { retype(view->searchField(), text); }

private slots:
    void init()
    {
        clipboard = RecordingClipboard::install();
        view = std::make_unique<ZVJSONTreeView>();
        view->resize(700, 500);
        view->show();
    }
    void cleanup()
    {
        view.reset();
        RecordingClipboard::uninstall();
    }

    void values_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << QJsonValue(1234567) << "Number" << "1234567";
        // 2^53+1 is the first integer a double cannot hold, so an exact "...993" shows the value
        // is kept as an integer and never passed through a double.
        QTest::newRow("2^53+1 exactly") << QJsonValue(qint64(9007199254740993)) << "Number" << "9007199254740993";
        // The same number read from JSON text must also survive, not only when built from a
        // qint64.
        QTest::newRow("parsed 2^53+1") << parse("[9007199254740993]").toArray().at(0) << "Number"
                                       << "9007199254740993";
        QTest::newRow("0.1 shortest") << QJsonValue(0.1) << "Number" << "0.1";
        QTest::newRow("no exponent for a million") << QJsonValue(1234567.5) << "Number" << "1234567.5";
        // A small magnitude keeps an exponent written with two digits, while 1234567.5 above is
        // written without one.
        QTest::newRow("negative") << QJsonValue(-2.5e-7) << "Number" << "-2.5e-07";
        QTest::newRow("true") << QJsonValue(true) << "Boolean" << "true";
        QTest::newRow("false") << QJsonValue(false) << "Boolean" << "false";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "Null" << "null";
        // Text is shown as it is, markup included, and is not rendered.
        QTest::newRow("string") << QJsonValue("<b>x</b>") << "String" << "<b>x</b>";
        QTest::newRow("empty object") << QJsonValue(QJsonObject()) << "Object" << "{0 items}";
        QTest::newRow("array") << QJsonValue(QJsonArray{1, 2}) << "Array" << "[2 items]";
    }
    void values()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, type);
        QFETCH(QString, text);
        const auto node = ZVJSONTreeNode::nodeWithKey(QStringLiteral("k"), value, nullptr);
        QCOMPARE(node->typeName(), type);
        QCOMPARE(node->displayValue(), text);
        // Only Object and Array nodes have children; every scalar type is a leaf.
        QCOMPARE(node->isLeaf(), type != "Object" && type != "Array");
    }

    void countsAreGrouped()
    {
        // English grouping puts a comma in 1,234. The locale is reset before the comparison
        // because a failing QCOMPARE returns early and would otherwise leave it set for later
        // tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QJsonArray big;
        for (int i = 0; i < 1234; ++i)
            big.append(i);
        const auto node = ZVJSONTreeNode::nodeWithKey(QStringLiteral("root"), big, nullptr);
        const QString text = node->displayValue();
        QLocale::setDefault(QLocale::c());
        QCOMPARE(text, QStringLiteral("[1,234 items]"));
    }

    void paths_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        // The root node has the key "root" and the path "$", which starts every other path.
        QTest::newRow("root") << QByteArray(kSample) << QList<int>{} << "$" << "root";
        // Keys come sorted: a, a.b, flag, name, off.
        QTest::newRow("member") << QByteArray(kSample) << QList<int>{0} << "$.a" << "a";
        // Rows 0,0,0 are member a, its element 0 and that element's b, so the path joins a member,
        // an index and a member.
        QTest::newRow("member of an element") << QByteArray(kSample) << QList<int>{0, 0, 0} << "$.a[0].b" << "b";
        // The dotted key goes into the path unquoted, so this path reads the same as one from a to
        // a member b would.
        QTest::newRow("dotted key, raw") << QByteArray(kSample) << QList<int>{1} << "$.a.b" << "a.b";
        // In a root array, an element's key is its index in brackets, and its path appends that
        // key to "$".
        QTest::newRow("second element of a root array") << QByteArray("[1, 2]") << QList<int>{1} << "$[1]" << "[1]";
    }
    void paths()
    {
        QFETCH(QByteArray, json);
        QFETCH(QList<int>, rows);
        QFETCH(QString, path);
        QFETCH(QString, key);
        view->setJSONObject(parse(json.constData()));
        ZVJSONTreeNode* node = nodeAt(rows);
        QVERIFY(node);
        QCOMPARE(node->key(), key);
        QCOMPARE(node->jsonPath(), path);
        // Copying must put exactly this path on the clipboard, once.
        view->copyNodePath(indexAt(rows));
        QCOMPARE(clipboard->texts, QStringList{path});
    }

    void copyValue()
    {
        view->setJSONObject(parse(kSample));
        // For a container, Copy Value copies the container's path, not its contents.
        view->copyNodeValue(indexAt({0}));        // an array: its path
        view->copyNodeValue(indexAt({0, 0, 0}));  // a number
        // An invalid index copies nothing, so the clipboard ends up holding just two texts.
        view->copyNodeValue(QModelIndex());       // no row clicked
        QCOMPARE(clipboard->texts, (QStringList{"$.a", "1"}));
    }

    void notATree_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("string") << QJsonValue("text");
        QTest::newRow("number") << QJsonValue(3);
        QTest::newRow("nothing") << QJsonValue();
    }
    void notATree()
    {
        QFETCH(QJsonValue, value);
        view->setJSONObject(parse(kSample));
        // A non-container loaded after a real tree must empty the model rather than keep the old
        // rows.
        view->setJSONObject(value);
        QCOMPARE(view->model()->rowCount(), 0);
    }

    void emptyObjectIsOneRow()
    {
        // An empty object is still a tree: one root row with no children.
        view->setJSONObject(QJsonObject());
        QCOMPARE(view->model()->rowCount(), 1);
        const QModelIndex root = view->model()->index(0, 0);
        QCOMPARE(root.data().toString(), QStringLiteral("root"));
        // Column 1 holds the type name and column 2 the value text.
        QCOMPARE(root.siblingAtColumn(1).data().toString(), QStringLiteral("Object"));
        QCOMPARE(root.siblingAtColumn(2).data().toString(), QStringLiteral("{0 items}"));
    }

    // Showing builds the root, its members and theirs; nothing deeper until a search.
    void showingIsLazy()
    {
        view->setJSONObject(parse(kSample));
        QVERIFY(view->outlineView()->isExpanded(indexAt({})));
        QVERIFY(view->outlineView()->isExpanded(indexAt({0})));
        // Element 0 of "a" is two levels below the root; its children are not built and it is not
        // expanded, so showing builds only the first levels.
        ZVJSONTreeNode* element = view->model()->root()->child(0)->child(0);
        QVERIFY(!element->childrenLoaded());
        QVERIFY(!view->outlineView()->isExpanded(view->model()->indexOf(element)));
    }

    void searchColoursWithoutReset()
    {
        zd::ScopedTimeScale fast(0.01);
        view->setJSONObject(parse(kSample));
        // The tester checks the model's invariants on every change signal during this test and
        // reports failures through QtTest.
        QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
        QSignalSpy layouts(view->model(), &QAbstractItemModel::layoutChanged);
        // Surrounding spaces are trimmed before the search is applied, as searchText shows.
        typeSearch(QStringLiteral("  true "));
        QCOMPARE(view->searchText(), QStringLiteral("true"));
        // Reaching "deep" needs levels that showing did not build, so this waits for the search to
        // load and expand them.
        QTRY_VERIFY(view->outlineView()->isExpanded(indexAt({0, 0, 1})));  // "deep", three levels down
        QVERIFY(nodeAt({0, 0, 1})->childrenLoaded());
        // The Boolean true matches; the String "true" matches too but keeps its green.
        const QModelIndex flag = indexAt({2});
        QVERIFY(view->rowMatchesSearch(flag));
        // The matching Boolean gets no foreground of its own, while a matching string keeps its
        // green, so match marking is held apart from the foreground role.
        QVERIFY(!flag.data(Qt::ForegroundRole).isValid());
        const QModelIndex trueString = indexAt({0, 1});
        QVERIFY(view->rowMatchesSearch(trueString));
        QCOMPARE(trueString.data(Qt::ForegroundRole).value<QColor>(), QColor::fromRgbF(0.1f, 0.5f, 0.1f));
        // The value false does not match "true".
        QVERIFY(!view->rowMatchesSearch(indexAt({4})));  // off: false
        // Matches are coloured with no model reset or layout change.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(layouts.count(), 0);

        // Only spaces: no colour; the tree stays as expanded as it was.
        typeSearch(QStringLiteral("   "));
        // A search of only spaces counts as empty: it clears the marks but leaves the expansion as
        // it was.
        QVERIFY(view->searchText().isEmpty());
        QVERIFY(!view->rowMatchesSearch(flag));
        QVERIFY(view->outlineView()->isExpanded(indexAt({0, 0, 1})));

        // A new tree keeps the search: matches coloured, deeper levels collapsed.
        typeSearch(QStringLiteral("hidden"));
        // Waits until this search is applied before the tree is replaced.
        QTRY_VERIFY(view->rowMatchesSearch(indexAt({0, 0, 1, 0})));
        view->setJSONObject(parse(kSample));
        QCOMPARE(view->searchText(), QStringLiteral("hidden"));
        // On the new tree the search applies again without expanding: {0,0} stays collapsed, yet
        // its descendant is marked, and "name" with its value "value" is not.
        QVERIFY(!view->outlineView()->isExpanded(indexAt({0, 0})));
        QVERIFY(view->rowMatchesSearch(indexAt({0, 0, 1, 0})));
        QVERIFY(!view->rowMatchesSearch(indexAt({3})));
    }

    // Key strokes in a row make one search, with the whole text.
    void searchWaitsForTheLastKeystroke()
    {
        zd::ScopedTimeScale fast(0.01);
        view->setJSONObject(parse(kSample));
        QSignalSpy applied(view.get(), &ZVJSONTreeView::searchApplied);
        typeSearch(QStringLiteral("hidden"));
        // Nothing is applied while typing is still going on; the search waits for a pause and then
        // uses the whole text once.
        QVERIFY(applied.isEmpty());
        QTRY_COMPARE(applied.count(), 1);
        QVERIFY(view->rowMatchesSearch(indexAt({0, 0, 1, 0})));
        // Only the node whose value holds the text matches; its parent "deep" does not.
        QVERIFY(!view->rowMatchesSearch(indexAt({0, 0, 1})));
    }

    // A container lists its children a step at a time as the view nears their end, so that an
    // array of tens of thousands of objects is not laid out row by row when it is shown; members
    // of the root listed later are expanded like the first ones, and a search lists them all.
    void largeContainersListInSteps()
    {
        zd::ScopedTimeScale fast(0.01);
        QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QJsonArray records;
        // Three full steps plus seven, so the last step is partial and the search must list rows
        // past every full step.
        const int count = 3 * ZVJSONTreeModel::kRowsPerStep + 7;
        for (int i = 0; i < count; ++i)
            records.append(QJsonObject{{"n", i}});
        view->setJSONObject(records);
        const int step = ZVJSONTreeModel::kRowsPerStep;
        // At first only one step of rows is listed, while the value column still counts all of
        // them, grouped in the current locale.
        QCOMPARE(view->model()->rowCount(indexAt({})), step);
        QCOMPARE(indexAt({}).siblingAtColumn(2).data().toString(), QStringLiteral("[%1 items]").arg(QLocale().toString(count)));
        // The first row past the listed step has not loaded its children.
        QVERIFY(!view->model()->root()->child(step)->childrenLoaded());

        // Scrolling near the end makes the model list another step.
        view->outlineView()->scrollToBottom();
        QTRY_VERIFY(view->model()->rowCount(indexAt({})) >= 2 * step);
        // Row step+1 comes from a later step yet is expanded like the first rows, and its n shows
        // its own index.
        QVERIFY(view->outlineView()->isExpanded(indexAt({step + 1})));
        QCOMPARE(indexAt({step + 1, 0}).siblingAtColumn(2).data().toString(), QString::number(step + 1));

        QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
        // Searching for the last record's n forces every row, up to count, to be listed, with no
        // reset.
        typeSearch(QString::number(count - 1));
        QTRY_COMPARE(view->model()->rowCount(indexAt({})), count);
        QVERIFY(view->outlineView()->isExpanded(indexAt({count - 1})));
        QVERIFY(view->rowMatchesSearch(indexAt({count - 1, 0})));
        QCOMPARE(resets.count(), 0);
    }

    // Cells show a long key or value cut, with "…"; Copy Value and the search take all of it.
    void longTextsAreCutInCells()
    {
        zd::ScopedTimeScale fast(0.01);
        // The needle sits past the cut, so only a search over the full text can find it.
        const QString value = QString(3 * ZVJSONTreeModel::kCellCharacters, u's') + QStringLiteral("needle");
        const QString key = QString(2 * ZVJSONTreeModel::kCellCharacters, u'k');
        view->setJSONObject(QJsonObject{{key, value}});
        const QModelIndex row = indexAt({0});
        const QString shownValue = row.siblingAtColumn(2).data().toString();
        // A cell shows kCellCharacters characters plus the single "…" character, so its length is
        // one more than the limit.
        QCOMPARE(shownValue.size(), ZVJSONTreeModel::kCellCharacters + 1);
        QVERIFY(shownValue.endsWith(QChar(0x2026)));
        // The key column is cut the same way.
        QCOMPARE(row.data().toString().size(), ZVJSONTreeModel::kCellCharacters + 1);
        view->copyNodeValue(row);
        // Copy Value takes the whole text, not the cut one.
        QCOMPARE(clipboard->texts.value(0), value);
        typeSearch(QStringLiteral("needle"));
        QTRY_VERIFY(view->rowMatchesSearch(row));
    }

    // The model stays consistent across a second tree and a search over it.
    void modelAcrossTreesAndSearch()
    {
        zd::ScopedTimeScale fast(0.01);
        QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        view->setJSONObject(parse(kSample));
        // In this tree the row path {0,0,1,1,0} walks element 0, its k, k's element 1 [2,[3]],
        // that array's element 1 [3], and finally the 3.
        view->setJSONObject(parse(R"([{"k": [1, [2, [3]]]}, {}, []])"));
        typeSearch(QStringLiteral("3"));
        QTRY_VERIFY(view->outlineView()->isExpanded(indexAt({0, 0, 1, 1})));
        QCOMPARE(indexAt({0, 0, 1, 1, 0}).siblingAtColumn(2).data().toString(), QStringLiteral("3"));
        // The empty object at row 1 has no rows.
        QCOMPARE(view->model()->rowCount(indexAt({1})), 0);
        // The key column is expected to be 180 pixels wide after the tree change and the search.
        QCOMPARE(view->outlineView()->header()->sectionSize(0), 180);

        // A row the user folds after a search opens again with the next search.
        view->outlineView()->collapse(indexAt({0, 0}));
        typeSearch(QStringLiteral("2"));
        QTRY_VERIFY(view->outlineView()->isExpanded(indexAt({0, 0})));
    }
};

ZD_REGISTER_TEST(TstZVJSONTreeView)
#include "TstZVJSONTreeView.moc"
