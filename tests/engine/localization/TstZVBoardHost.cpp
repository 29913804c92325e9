/*
 * Checks the single host slot that ZVBoard::setHost fills and ZVBoard::host reads, and how
 * ZVBoard::logEvent forwards named events to whatever sits there. Three local host types stand in
 * for real ones: EventHost records every event, FullHost also answers icon requests, and
 * SilentHost answers nothing. The tests cover an empty slot, parameters passed through with and
 * without a map, a host without the event interface, a slot that keeps only a weak reference, and
 * callers that find an icon host by a dynamic cast of the slot's contents.
 */
#include "TestMain.h"

#include "engine/localization/ZVBoard.h"

#include <QImage>
#include <QTest>

namespace {

// One recorded call; parameters stays empty when logEvent got no map, so a test can tell that
// apart from an empty map.
struct LoggedEvent {
    QString name;
    std::optional<QVariantMap> parameters;
};

class EventHost final : public ZVBoardEventHost {
public:
    void boardLogEvent(const QString& name, const std::optional<QVariantMap>& parameters) override
    {
        events.push_back({name, parameters});
    }
    std::vector<LoggedEvent> events;
};

// A host that answers both operations.
class FullHost final : public ZVBoardEventHost, public ZVBoardIconHost {
public:
    void boardLogEvent(const QString& name, const std::optional<QVariantMap>&) override { names << name; }
    // Records each identifier it is asked for and answers with a green image of the requested
    // size, rounded to whole pixels.
    QImage boardIconForBundleIdentifier(const QString& bundleIdentifier, const QSizeF& size) override
    {
        asked << bundleIdentifier;
        QImage image(size.toSize(), QImage::Format_ARGB32);
        image.fill(Qt::green);
        return image;
    }
    QStringList names;
    QStringList asked;
};

// A host that answers neither operation.
class SilentHost final : public ZVBoardHost {
};

} // namespace

class TstZVBoardHost : public QObject {
    Q_OBJECT
private slots:
    // Empties the slot after every test, so each test starts with no host whatever the previous
    // one registered.
    void cleanup() { ZVBoard::setHost({}); }
    void noHost();
    void eventsReachTheHostUnchanged();
    void hostThatDoesNotAnswerIsNotAsked();
    void hostHeldWeakly();
    void iconHostFoundThroughTheSlot();
};

void TstZVBoardHost::noHost()
{
    // Logging with no host must neither fail nor put a host in the slot.
    QVERIFY(!ZVBoard::host());
    ZVBoard::logEvent("dashboard_tab_selected", QVariantMap{{"tab", "dns"}});
    ZVBoard::logEvent("tunnels_reloaded");
    QVERIFY(!ZVBoard::host());
}

void TstZVBoardHost::eventsReachTheHostUnchanged()
{
    auto host = std::make_shared<EventHost>();
    ZVBoard::setHost(host);
    QCOMPARE(ZVBoard::host().get(), static_cast<ZVBoardHost*>(host.get()));

    const QVariantMap parameters{{"enabled", true}, {"scope", "bottom_bar"}};
    ZVBoard::logEvent("mitm_toggled", parameters);
    ZVBoard::logEvent("traffic_history_cleared");
    ZVBoard::logEvent("connection_ended", QVariantMap{});

    // Three calls give three records, in call order: a map, no map at all, and an empty map, which
    // must stay distinct.
    QCOMPARE(host->events.size(), size_t(3));
    QCOMPARE(host->events[0].name, QStringLiteral("mitm_toggled"));
    QCOMPARE(host->events[0].parameters, std::optional<QVariantMap>(parameters));
    // The bool must arrive as a bool, not turned into text or a number on the way.
    QCOMPARE(host->events[0].parameters->value("enabled").metaType().id(), int(QMetaType::Bool));
    QCOMPARE(host->events[1].name, QStringLiteral("traffic_history_cleared"));
    QVERIFY(!host->events[1].parameters.has_value());
    QVERIFY(host->events[2].parameters.has_value());
    QVERIFY(host->events[2].parameters->isEmpty());
}

void TstZVBoardHost::hostThatDoesNotAnswerIsNotAsked()
{
    auto host = std::make_shared<SilentHost>();
    ZVBoard::setHost(host);
    // SilentHost lacks the event interface, so logEvent has nothing to hand the event to; the host
    // must stay in the slot all the same.
    ZVBoard::logEvent("connection_started", QVariantMap{{"connection_type", "usb"}});
    QCOMPARE(ZVBoard::host().get(), static_cast<ZVBoardHost*>(host.get()));
    QVERIFY(!std::dynamic_pointer_cast<ZVBoardIconHost>(ZVBoard::host()));
}

void TstZVBoardHost::hostHeldWeakly()
{
    auto host = std::make_shared<EventHost>();
    std::weak_ptr<EventHost> watch = host;
    ZVBoard::setHost(host);
    // Dropping the only strong pointer the test holds must end the host's life at once.
    host.reset();
    QVERIFY(watch.expired());  // the slot kept no strong reference
    QVERIFY(!ZVBoard::host());
    // Logging into an expired slot must do nothing.
    ZVBoard::logEvent("connection_failed", QVariantMap{{"reason", "transport"}});

    // A new host replaces the old one.
    auto second = std::make_shared<EventHost>();
    ZVBoard::setHost(second);
    ZVBoard::logEvent("dashboard_tab_selected");
    QCOMPARE(second->events.size(), size_t(1));
}

void TstZVBoardHost::iconHostFoundThroughTheSlot()
{
    auto host = std::make_shared<FullHost>();
    ZVBoard::setHost(host);
    ZVBoard::logEvent("connection_succeeded", QVariantMap{{"connection_type", "tcp"}});
    QCOMPARE(host->names, QStringList{"connection_succeeded"});

    // How the icon store asks: only a host that answers is asked.
    auto icons = std::dynamic_pointer_cast<ZVBoardIconHost>(ZVBoard::host());
    QVERIFY(icons);
    const QImage icon = icons->boardIconForBundleIdentifier("com.example.app", QSizeF(16, 16));
    QCOMPARE(icon.size(), QSize(16, 16));
    QCOMPARE(host->asked, QStringList{"com.example.app"});
}

ZD_REGISTER_TEST(TstZVBoardHost)
#include "TstZVBoardHost.moc"
