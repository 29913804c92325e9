#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"
#include "tests/inspector/udp/UDPTestSupport.h"
#include "tests/common/IconLoadWait.h"

#include "board/ZVSectionModel.h"
#include "board/ZVSectionViewController.h"
#include "engine/util/ZVICONImageManager.h"
#include "inspector/list/ZVTunnelColumns.h"
#include "inspector/list/ZVTunnelTableModel.h"
#include "inspector/udp/ZVUDPTunColumns.h"
#include "inspector/udp/ZVUDPTunListModel.h"

#include <QBuffer>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// One view model that shows client icons through the icon cache, holding one row of `key`.
struct IconUser {
    std::unique_ptr<QAbstractItemModel> model;
    QModelIndex cell;              // the cell that shows the key's icon
    std::function<QImage()> shown; // what that cell draws
};

IconUser iconUser(const QString& user, const QString& key)
{
    IconUser made;
    if (user == QLatin1String("sidebar")) {
        auto model = std::make_unique<ZVSectionModel>();
        auto row = std::make_shared<ZVProcessInfo>();
        row->setBundleIdentifier(key);
        row->setProcessName(QStringLiteral("Late"));
        model->setGroupRows(ZVBaseSectionViewController::GroupLocal, {row});
        made.cell = model->indexOfRow(ZVBaseSectionViewController::GroupLocal, 0);
        made.shown = [cell = QPersistentModelIndex(made.cell)] { return cell.data(Qt::DecorationRole).value<QImage>(); };
        made.model = std::move(model);
    } else if (user == QLatin1String("connection table")) {
        auto model = std::make_unique<ZVTunnelTableModel>();
        model->applyRows({inspectortest::tunnel(1, {{"bundleIdentifier", key}}), inspectortest::tunnel(2)}, 0, 36);
        made.cell = model->index(0, int(ZVTunnelColumn::Client));
        made.shown = [model = model.get(), key] { return model->clientIcon(key); };
        made.model = std::move(model);
    } else {
        auto model = std::make_unique<ZVUDPTunListModel>();
        model->applyRows({udptest::flow(1, {{"bundleIdentifier", key}}), udptest::flow(2)}, 0, 36);
        made.cell = model->index(0, int(ZVUDPTunColumn::Client));
        made.shown = [model = model.get(), key] { return model->clientIcon(key); };
        made.model = std::move(model);
    }
    return made;
}

QColor colorOf(const QImage& image)
{
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool covers(const QSignalSpy& changed, const QModelIndex& cell)
{
    for (const QList<QVariant>& signal : changed) {
        const QModelIndex from = signal.at(0).value<QModelIndex>();
        const QModelIndex to = signal.at(1).value<QModelIndex>();
        if (from.parent() == cell.parent() && from.row() <= cell.row() && cell.row() <= to.row()
            && from.column() <= cell.column() && cell.column() <= to.column())
            return true;
    }
    return false;
}

} // namespace

// The icon cache's users: the process sidebar, the connection table and the UDP list. A key the
// engine has not sent shows the store's stand-in; once the engine's icon is stored it replaces
// the stand-in with a change of that row's cell; from then on each view answers from its own copy.
class TstZVIconCacheUsers : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ZVICONImageManager::sharedInstance().setIconFolderPath(QString(), false); }

    void engineIconReplacesTheStandInThenTheCacheAnswers_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("sidebar") << "sidebar";
        QTest::newRow("connection table") << "connection table";
        QTest::newRow("UDP list") << "UDP list";
    }
    void engineIconReplacesTheStandInThenTheCacheAnswers()
    {
        QFETCH(QString, user);
        ZVICONImageManager& store = ZVICONImageManager::sharedInstance();
        QTemporaryDir empty;
        store.setIconFolderPath(empty.path(), true);
        const QString key = QStringLiteral("com.example.sentlater");
        const IconUser view = iconUser(user, key);
        view.shown();
        QTRY_VERIFY(!view.shown().isNull());
        const QImage standIn = view.shown();

        QImage red(8, 8, QImage::Format_ARGB32);
        red.fill(QColor(220, 0, 0));
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && red.save(&buffer, "PNG"));
        QSignalSpy changed(view.model.get(), &QAbstractItemModel::dataChanged);
        store.writeBundleId(key, QString::fromLatin1(png.toBase64()));
        // The stand-in stays until the icon is read, then the icon replaces it.
        QCOMPARE(view.shown().cacheKey(), standIn.cacheKey());
        QTRY_COMPARE(colorOf(view.shown()), QColor(220, 0, 0));
        QVERIFY(covers(changed, view.cell));

        // Another folder's picture of the key is not looked at.
        QTemporaryDir other;
        QImage blue(16, 16, QImage::Format_ARGB32);
        blue.fill(QColor(0, 0, 220));
        QVERIFY(blue.save(other.filePath(key + ".png")));
        store.setIconFolderPath(other.path(), true);
        const qsizetype signalled = changed.size();
        QCOMPARE(colorOf(view.shown()), QColor(220, 0, 0));
        QVERIFY(zd::test::settleIconLoads(key, QSizeF(32, 32))); // a wrongful load's answer
        QCOMPARE(colorOf(view.shown()), QColor(220, 0, 0));
        QCOMPARE(changed.size(), signalled);
    }
};

ZD_REGISTER_TEST(TstZVIconCacheUsers)
#include "TstZVIconCacheUsers.moc"
