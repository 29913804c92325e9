/*
 * Table-driven checks of the connection table's rules, calling static functions of
 * ZVTunnelColumns, ZVTunnelCellViewModel, ZVTableCellView, ZVTunnelFooter and zv_plainToolTip on
 * records built from JSON fields, with no list or engine. Each _data slot lists cases as named
 * rows, and the slot of the same name fetches them and compares one function's result.
 * initTestCase fixes the default locale to US English, so grouped numbers such as "5,000" and
 * "1,234" come out the same on every machine.
 */
#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "board/ZVPlainToolTip.h"
#include "inspector/list/ZVTableCellView.h"
#include "inspector/list/ZVTunnelCellViewModel.h"
#include "inspector/list/ZVTunnelColumns.h"
#include "inspector/list/ZVTunnelFooter.h"
#include "engine/util/ZVDateFormatter.h"

#include <QRegularExpression>
#include <QTest>

using namespace inspectortest;

// Registers the enums with the meta-type system, which QTest::addColumn and QFETCH need for these
// columns.
Q_DECLARE_METATYPE(ZVTunnelColumn)
Q_DECLARE_METATYPE(ZVStatusTint)

namespace {

// One entry of a rewriteHits array, holding only a kind and a rule.
QJsonObject hit(const QString& kind, const QString& rule)
{
    return QJsonObject{{"kind", kind}, {"rule", rule}};
}

// Joins the letters in list order, so comparisons check the order of the badges too.
QString lettersOf(const QList<ZVTunnelFlag>& flags)
{
    QString s;
    for (const ZVTunnelFlag& f : flags)
        s += f.letter;
    return s;
}

} // namespace

// The connection table's rules as tables of cases: columns, sorting, what a change redraws,
// saved hidden columns, row status and flags, footer line and the cell geometry.
class TstZVTunnelRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Peak mode changes only the speed columns' titles and sort keys (tx_speed becomes
    // tx_max_speed), while their identifiers stay the same; Status and Flags have no sort key.
    void columnSpecs_data()
    {
        QTest::addColumn<ZVTunnelColumn>("column");
        QTest::addColumn<bool>("peak");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<QString>("sortKey");
        QTest::addColumn<bool>("hasToolTip");
        using C = ZVTunnelColumn;
        QTest::newRow("status") << C::Status << false << "status_column" << "" << 22 << 20 << "" << false;
        QTest::newRow("id") << C::Id << false << "id_column" << "ID" << 50 << 0 << "id_" << false;
        QTest::newRow("date") << C::Date << false << "date_column" << "Date" << 80 << 60 << "startTime" << false;
        QTest::newRow("client") << C::Client << false << "client_column" << "Client" << 150 << 0 << "processId" << false;
        QTest::newRow("status text") << C::StatusString << false << "status_string_column" << "Status" << 80 << 0
                                     << "status" << false;
        QTest::newRow("policy") << C::Policy << false << "policy_column" << "Policy" << 200 << 0 << "policyName" << false;
        QTest::newRow("tx") << C::Tx << false << "tx_column" << "Upload" << 60 << 0 << "tx" << false;
        QTest::newRow("rx") << C::Rx << false << "rx_column" << "Download" << 60 << 0 << "rx" << false;
        QTest::newRow("tx speed") << C::TxSpeed << false << "tx_speed_column" << "Upload Speed" << 104 << 80
                                  << "tx_speed" << true;
        QTest::newRow("rx speed") << C::RxSpeed << false << "rx_speed_column" << "Download Speed" << 104 << 80
                                  << "rx_speed" << true;
        QTest::newRow("tx peak") << C::TxSpeed << true << "tx_speed_column" << "Max Upload" << 104 << 80
                                 << "tx_max_speed" << true;
        QTest::newRow("rx peak") << C::RxSpeed << true << "rx_speed_column" << "Max Download" << 104 << 80
                                 << "rx_max_speed" << true;
        QTest::newRow("duration") << C::Duration << false << "duration_column" << "Duration" << 70 << 0 << "duration"
                                  << false;
        QTest::newRow("method") << C::Method << false << "method_column" << "Method" << 60 << 40 << "method" << false;
        QTest::newRow("server") << C::Server << false << "server_column" << "Server" << 220 << 80 << "host" << false;
        QTest::newRow("flags") << C::Flags << true << "flags_column" << "Flags" << 84 << 0 << "" << true;
    }

    void columnSpecs()
    {
        QFETCH(ZVTunnelColumn, column);
        QFETCH(bool, peak);
        QFETCH(QString, identifier);
        QFETCH(QString, title);
        QFETCH(int, width);
        QFETCH(int, minimum);
        QFETCH(QString, sortKey);
        QFETCH(bool, hasToolTip);
        const ZVTunnelColumnSpec spec = ZVTunnelColumns::spec(column, peak);
        QCOMPARE(spec.identifier, identifier);
        QCOMPARE(spec.title, title);
        QCOMPARE(spec.width, width);
        QCOMPARE(spec.minimumWidth, minimum);
        QCOMPARE(spec.sortKey, sortKey);
        QCOMPARE(!spec.toolTip.isEmpty(), hasToolTip);
        // Every column can be resized except Status.
        QCOMPARE(spec.resizable, column != ZVTunnelColumn::Status);
        // specs(peak) must list the columns in enum order, and each identifier must map back to
        // its own column.
        QCOMPARE(ZVTunnelColumns::specs(peak).at(int(column)).identifier, identifier);
        QCOMPARE(ZVTunnelColumns::columnWithIdentifier(identifier), std::optional<ZVTunnelColumn>(column));
    }

    void headerToolTips()
    {
        QCOMPARE(ZVTunnelColumns::spec(ZVTunnelColumn::TxSpeed, false).toolTip,
                 QStringLiteral("The engine's one-second rate: the current speed while open, the peak once closed."));
        QCOMPARE(ZVTunnelColumns::spec(ZVTunnelColumn::Flags, false).toolTip,
                 QStringLiteral("M: MitM intercepted   H: header modified   B: body modified   "
                                "R: rewrite rule fired   K: Mock Response"));
    }

    // Worked values: 2048 bytes / 1024 = 2.0 gives "2.0KB"; 5000 / 1024 ≈ 4.88 gives "4.9KB/s" in
    // peak mode; 12.5 − 10.0 s gives "2500 ms". A rule without a policy shows "--".
    void cellTexts_data()
    {
        QTest::addColumn<ZVTunnelColumn>("column");
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<bool>("peak");
        QTest::addColumn<QString>("text");
        using C = ZVTunnelColumn;
        QTest::newRow("id") << C::Id << QJsonObject{{"id", 4711}} << false << "4711";
        QTest::newRow("policy with rule") << C::Policy << QJsonObject{{"policyName", "Proxy"}, {"ruleInfo", "DOMAIN"}}
                                          << false << "Proxy (DOMAIN)";
        QTest::newRow("policy alone") << C::Policy << QJsonObject{{"policyName", "Proxy"}} << false << "Proxy";
        QTest::newRow("no policy") << C::Policy << QJsonObject{{"ruleInfo", "DOMAIN"}} << false << "--";
        QTest::newRow("upload") << C::Tx << QJsonObject{{"tx", 2048}} << false << "2.0KB";
        QTest::newRow("nothing received") << C::Rx << QJsonObject{{"rx", 0}} << false << "--";
        QTest::newRow("speed") << C::TxSpeed << QJsonObject{{"tx_speed", 0}, {"tx_max_speed", 5000}} << false << "0B/s";
        QTest::newRow("peak speed") << C::TxSpeed << QJsonObject{{"tx_speed", 0}, {"tx_max_speed", 5000}} << true
                                    << "4.9KB/s";
        QTest::newRow("duration") << C::Duration << QJsonObject{{"t_start", 10.0}, {"t_end", 12.5}} << false << "2500 ms";
        QTest::newRow("server") << C::Server << QJsonObject{{"host", "example.com"}, {"port", 443}} << false
                                << "example.com:443";
        QTest::newRow("client") << C::Client << QJsonObject{{"processName", "curl"}, {"processIdentifier", 42}} << false
                                << "curl(42)";
        QTest::newRow("no flags") << C::Flags << QJsonObject{} << false << "--";
        // A record with flags shows no text in the Flags cell, because its badges are drawn
        // instead.
        QTest::newRow("flags") << C::Flags << QJsonObject{{"bodyModified", true}} << false << "";
        QTest::newRow("status text") << C::StatusString << QJsonObject{{"t_end", 0.0}} << false << "Active";
    }

    void cellTexts()
    {
        QFETCH(ZVTunnelColumn, column);
        QFETCH(QJsonObject, fields);
        QFETCH(bool, peak);
        QFETCH(QString, text);
        QCOMPARE(ZVTunnelColumns::text(column, *tunnel(1, fields), peak), text);
    }

    // Each case lists the ids expected after sorting the given rows.
    void sorting_data()
    {
        QTest::addColumn<ZVTunnelColumn>("column");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QList<QJsonObject>>("rows");
        QTest::addColumn<QList<qint64>>("expected");
        using C = ZVTunnelColumn;
        const auto up = Qt::AscendingOrder;
        const auto down = Qt::DescendingOrder;
        QTest::newRow("client by process id, not title")
            << C::Client << up
            << QList<QJsonObject>{{{"id", 1}, {"processName", "alpha"}, {"processIdentifier", 9}},
                                  {{"id", 2}, {"processName", "zeta"}, {"processIdentifier", 3}}}
            << QList<qint64>{2, 1};
        // "B.com" sorts before "a.com", so the host comparison is case-sensitive; the two a.com
        // rows tie and fall back to id order, 1 before 2, even though port 80 is lower than 443.
        QTest::newRow("server by host, not host and port")
            << C::Server << up
            << QList<QJsonObject>{{{"id", 2}, {"host", "a.com"}, {"port", 80}},
                                  {{"id", 1}, {"host", "a.com"}, {"port", 443}},
                                  {{"id", 3}, {"host", "B.com"}, {"port", 1}}}
            << QList<qint64>{3, 1, 2};
        QTest::newRow("status: active, completed, suspended")
            << C::StatusString << up
            << QList<QJsonObject>{{{"id", 1}, {"closeReason", 1}},
                                  {{"id", 2}, {"closeReason", 2}},
                                  {{"id", 3}, {"t_end", 0.0}}}
            << QList<qint64>{3, 2, 1};
        // Descending by tx puts id 2 (9 bytes) first; the two rows with 5 bytes then stay in
        // ascending id order, 1 before 3.
        QTest::newRow("ties by id ascending, also when descending")
            << C::Tx << down
            << QList<QJsonObject>{{{"id", 3}, {"tx", 5}}, {{"id", 1}, {"tx", 5}}, {{"id", 2}, {"tx", 9}}}
            << QList<qint64>{2, 1, 3};
        QTest::newRow("id descending has no second id key")
            << C::Id << down << QList<QJsonObject>{{{"id", 1}}, {{"id", 3}}, {{"id", 2}}} << QList<qint64>{3, 2, 1};
        // By rx_max_speed, 60 comes before 90, which gives 2, 1; the current speeds would have
        // given 1, 2.
        QTest::newRow("peak column sorts by the max speed")
            << C::RxSpeed << up
            << QList<QJsonObject>{{{"id", 1}, {"rx_speed", 1}, {"rx_max_speed", 90}},
                                  {{"id", 2}, {"rx_speed", 50}, {"rx_max_speed", 60}}}
            << QList<qint64>{2, 1};
        QTest::newRow("date by start time")
            << C::Date << up
            << QList<QJsonObject>{{{"id", 1}, {"t_start", 30.0}, {"t_end", 31.0}},
                                  {{"id", 2}, {"t_start", 20.0}, {"t_end", 21.0}}}
            << QList<qint64>{2, 1};
        // Input order 2, 1 is kept; sorting by id would have given 1, 2.
        QTest::newRow("flags do not sort")
            << C::Flags << up << QList<QJsonObject>{{{"id", 2}, {"bodyModified", true}}, {{"id", 1}}}
            << QList<qint64>{2, 1};
    }

    void sorting()
    {
        QFETCH(ZVTunnelColumn, column);
        QFETCH(Qt::SortOrder, order);
        QFETCH(QList<QJsonObject>, rows);
        QFETCH(QList<qint64>, expected);
        QList<ZVTunnelInfoPtr> list;
        for (const QJsonObject& o : rows)
            list << tunnel(o.value("id").toInteger(), o);
        // The peak row only differs in peak mode.
        ZVTunnelColumns::sortRows(list, column, order, QByteArray(QTest::currentDataTag()).startsWith("peak"));
        QCOMPARE(idsOf(list), expected);
    }

    // Each case gives the columns that a change from before to after marks for redrawing, written
    // in column order.
    void changedColumns_data()
    {
        QTest::addColumn<QJsonObject>("before");
        QTest::addColumn<QJsonObject>("after");
        QTest::addColumn<bool>("peak");
        QTest::addColumn<QList<int>>("columns");
        using C = ZVTunnelColumn;
        QTest::newRow("same values") << QJsonObject{} << QJsonObject{} << false << QList<int>{};
        // An active record marks Duration even when nothing changed, because its duration keeps
        // growing.
        QTest::newRow("active: the duration always")
            << QJsonObject{{"t_end", 0.0}} << QJsonObject{{"t_end", 0.0}} << false << QList<int>{int(C::Duration)};
        QTest::newRow("bytes and speed")
            << QJsonObject{{"tx", 1}, {"rx_speed", 5}} << QJsonObject{{"tx", 2}, {"rx_speed", 6}} << false
            << QList<int>{int(C::Tx), int(C::RxSpeed)};
        // In peak mode a change of the current speed marks nothing, while a change of the peak
        // speed marks the speed column.
        QTest::newRow("current speed hidden in peak mode")
            << QJsonObject{{"tx_speed", 1}} << QJsonObject{{"tx_speed", 2}} << true << QList<int>{};
        QTest::newRow("peak speed in peak mode")
            << QJsonObject{{"tx_max_speed", 1}} << QJsonObject{{"tx_max_speed", 2}} << true << QList<int>{int(C::TxSpeed)};
        QTest::newRow("closing")
            << QJsonObject{{"t_end", 0.0}} << QJsonObject{{"t_end", 14.0}} << false
            << QList<int>{int(C::Status), int(C::StatusString), int(C::Duration)};
        QTest::newRow("client name")
            << QJsonObject{{"processName", "a"}} << QJsonObject{{"processName", "b"}} << false << QList<int>{int(C::Client)};
        QTest::newRow("rule hits")
            << QJsonObject{{"rewriteHits", QJsonArray{hit("header", "x")}}}
            << QJsonObject{{"rewriteHits", QJsonArray{hit("header", "y")}}} << false << QList<int>{int(C::Flags)};
        QTest::newRow("port") << QJsonObject{{"port", 80}} << QJsonObject{{"port", 81}} << false
                              << QList<int>{int(C::Server)};
        QTest::newRow("rule info") << QJsonObject{} << QJsonObject{{"ruleInfo", "GEOIP"}} << false
                                   << QList<int>{int(C::Policy)};
    }

    void changedColumns()
    {
        QFETCH(QJsonObject, before);
        QFETCH(QJsonObject, after);
        QFETCH(bool, peak);
        QFETCH(QList<int>, columns);
        const quint64 mask = ZVTunnelColumns::changedColumnMask(*tunnel(1, before), *tunnel(1, after), peak);
        QCOMPARE(ZVTunnelColumns::columnIndexesForMask(mask), columns);
    }

    // Only a list made entirely of known strings counts: a missing value, a number, a map, or a
    // list holding a number all give no hidden columns.
    void hiddenColumnsValue_data()
    {
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<QList<ZVTunnelColumn>>("hidden");
        using C = ZVTunnelColumn;
        QTest::newRow("missing") << QVariant() << QList<C>{};
        QTest::newRow("a number") << QVariant(7) << QList<C>{};
        QTest::newRow("a map") << QVariant(QVariantMap{{"id_column", true}}) << QList<C>{};
        QTest::newRow("list") << QVariant(QStringList{"server_column", "id_column"}) << QList<C>{C::Id, C::Server};
        QTest::newRow("one text, as a settings file returns a one-item list")
            << QVariant(QStringLiteral("flags_column")) << QList<C>{C::Flags};
        QTest::newRow("list with a number") << QVariant(QVariantList{QStringLiteral("id_column"), 3}) << QList<C>{};
        QTest::newRow("unknown and untitled ids ignored")
            << QVariant(QStringList{"status_column", "nope", "rx_column"}) << QList<C>{C::Rx};
        QStringList all;
        // Starts at index 1, skipping Status; hiding every remaining column is refused as a whole,
        // so the result is empty.
        for (int i = 1; i < kZVTunnelColumnCount; ++i)
            all << ZVTunnelColumns::identifier(C(i));
        QTest::newRow("every titled column") << QVariant(all) << QList<C>{};
    }

    void hiddenColumnsValue()
    {
        QFETCH(QVariant, saved);
        QFETCH(QList<ZVTunnelColumn>, hidden);
        QCOMPARE(ZVTunnelColumns::hiddenColumnsFromValue(saved), hidden);
    }

    void hiddenColumnsRoundTrip()
    {
        const QList<ZVTunnelColumn> hidden{ZVTunnelColumn::Policy, ZVTunnelColumn::Date};
        const QStringList value = ZVTunnelColumns::valueForHiddenColumns(hidden);
        // The order of the input is not kept: the value lists Date before Policy, following the
        // column order.
        QCOMPARE(value, (QStringList{"date_column", "policy_column"})); // in column order
        QCOMPARE(ZVTunnelColumns::hiddenColumnsFromValue(value),
                 (QList<ZVTunnelColumn>{ZVTunnelColumn::Date, ZVTunnelColumn::Policy}));
        QCOMPARE(ZVTunnelColumns::hiddenColumnsKey("ZVCurTunListViewController"),
                 QStringLiteral("ZVHiddenTunnelColumns.ZVCurTunListViewController"));
    }

    // Hides columns 1 to count − 2, so Flags is the only titled column left visible and cannot be
    // hidden; once one more column is shown, Flags can be hidden. Status can never be hidden.
    void lastTitledColumnStays()
    {
        QList<ZVTunnelColumn> hidden;
        for (int i = 1; i < kZVTunnelColumnCount - 1; ++i)
            hidden << ZVTunnelColumn(i);
        QVERIFY(!ZVTunnelColumns::canHide(ZVTunnelColumn::Flags, hidden));
        hidden.removeLast();
        QVERIFY(ZVTunnelColumns::canHide(ZVTunnelColumn::Flags, hidden));
        QVERIFY(!ZVTunnelColumns::canHide(ZVTunnelColumn::Status, {}));
    }

    // Letters come in the fixed order M, H, B, R, K; mock hits alone give only K, and R appears
    // only when some other kind of hit is present.
    void flags_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("letters");
        QTest::newRow("no interception") << QJsonObject{} << "";
        QTest::newRow("mock hits only") << QJsonObject{{"rewriteHits", QJsonArray{hit("mock", "m")}}} << "K";
        QTest::newRow("mock and other hits")
            << QJsonObject{{"rewriteHits", QJsonArray{hit("mock", "m"), hit("header", "h")}}} << "RK";
        QTest::newRow("everything, in order")
            << QJsonObject{{"SSLHost", "inner.example"}, {"headerModified", true}, {"bodyModified", true},
                           {"rewriteHits", QJsonArray{hit("url", "u"), hit("mock", "m")}}}
            << "MHBRK";
        QTest::newRow("response header") << QJsonObject{{"SSLResponseModified", true}} << "H";
    }

    void flags()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QString, letters);
        const ZVTunnelCellViewModel model = ZVTunnelCellViewModel::viewModelWithTunnelInfo(*tunnel(1, fields));
        QCOMPARE(lettersOf(model.flags), letters);
        // Every badge has an image and a title that starts with its letter and a colon.
        for (const ZVTunnelFlag& f : model.flags) {
            QVERIFY(!f.image.isNull());
            QVERIFY(f.title.startsWith(f.letter + u':'));
        }
        // The Flags cell draws badges when there is at least one letter, and otherwise shows text,
        // which matches the "--" in cellTexts.
        QCOMPARE(ZVTunnelColumns::modeFor(ZVTunnelColumn::Flags, *tunnel(1, fields)),
                 letters.isEmpty() ? ZVCellMode::TextOnly : ZVCellMode::FlagsOnly);
    }

    // Three hits are stored, but the count is 5, so the title is the heading, a blank line, the
    // three descriptions, and "… 2 more" (5 − 3).
    void rewriteTitleListsTheHits()
    {
        const QJsonArray hits{hit("header", "a"), QJsonObject{{"kind", "url"}, {"direction", "request"}, {"rule", "b"}},
                              hit("body", "c")};
        const auto t = tunnel(1, {{"rewriteHits", hits}, {"rewriteHitCount", 5}});
        const QList<ZVTunnelFlag> flags = ZVTunnelCellViewModel::flagsOfTunnel(*t);
        QCOMPARE(lettersOf(flags), QStringLiteral("R"));
        const QStringList lines = flags.first().title.split(u'\n');
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), QStringLiteral("R: rewrite rule fired"));
        QCOMPARE(lines.at(1), QString());
        QCOMPARE(lines.mid(2, 3), t->rewriteHitDescriptions());
        QCOMPARE(lines.at(5), QStringLiteral("… 2 more not stored by the engine"));
        // All stored: no count line; none stored: the heading alone.
        QCOMPARE(ZVTunnelCellViewModel::rewriteTitle({"x"}, 1), QStringLiteral("R: rewrite rule fired\n\nx"));
        QCOMPARE(ZVTunnelCellViewModel::rewriteTitle({}, 9), QStringLiteral("R: rewrite rule fired"));
        // 1235 − 1 stored = 1234, grouped as "1,234" by the US English locale.
        QCOMPARE(ZVTunnelCellViewModel::rewriteTitle({"x"}, 1235).split(u'\n').last(),
                 QStringLiteral("… 1,234 more not stored by the engine"));
    }

    // Status 7 matches no known state and falls back to Secondary, whose color is read from the
    // palette's PlaceholderText; setting that to (1, 2, 3) shows the color really comes from the
    // palette.
    void statusTints_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<ZVStatusTint>("tint");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QColor>("color");
        QTest::newRow("active") << 0 << ZVStatusTint::Blue << "Active" << QColor(0, 122, 255);
        QTest::newRow("completed") << 1 << ZVStatusTint::Green << "Complete" << QColor(52, 199, 89);
        QTest::newRow("suspended") << 2 << ZVStatusTint::Orange << "Suspend" << QColor(255, 149, 0);
        QTest::newRow("other") << 7 << ZVStatusTint::Secondary << "Unknown" << QColor(1, 2, 3);
    }

    void statusTints()
    {
        QFETCH(int, status);
        QFETCH(ZVStatusTint, tint);
        QFETCH(QString, description);
        QFETCH(QColor, color);
        const ZVTunnelCellViewModel model = ZVTunnelCellViewModel::statusOnly(status);
        QCOMPARE(model.statusTint, tint);
        QCOMPARE(model.statusDescription, description);
        QVERIFY(!model.statusIcon.isNull());
        QPalette palette;
        palette.setColor(QPalette::PlaceholderText, QColor(1, 2, 3));
        QCOMPARE(model.statusTintColor(palette), color);
        // Each state has its own picture; the cache hands back the same one.
        QCOMPARE(ZVTunnelCellViewModel::statusOnly(status).statusIcon.cacheKey(), model.statusIcon.cacheKey());
    }

    // Compares the raw pixel bytes of statuses 0 to 3; four distinct byte arrays mean each status
    // gets its own picture.
    void statusPicturesDiffer()
    {
        QSet<QByteArray> pictures;
        for (int status : {0, 1, 2, 3}) {
            const QImage image = ZVTunnelCellViewModel::statusOnly(status).statusIcon;
            pictures.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
        }
        QCOMPARE(pictures.size(), 4);
    }

    void letterImage()
    {
        // Counts pixels with a non-zero alpha, that is, pixels that have any ink.
        auto inked = [](const QImage& image) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += qAlpha(image.pixel(x, y)) > 0;
            return n;
        };
        const QImage m = ZVTunnelFlag::_letterImage("M");
        // The image is 13 by 13 device-independent pixels; an empty letter draws no ink at all,
        // and M and K produce different images.
        QCOMPARE(m.deviceIndependentSize(), QSizeF(13, 13));
        QVERIFY(inked(m) > inked(ZVTunnelFlag::_letterImage("")) );
        QCOMPARE(inked(ZVTunnelFlag::_letterImage("")), 0);
        QVERIFY(ZVTunnelFlag::_letterImage("M") != ZVTunnelFlag::_letterImage("K"));
    }

    void cellGeometry()
    {
        const QRect cell(100, 0, 78, 24);
        // Five badges fit a 78 px column: 1 + 13 + 4 x (3 + 13).
        QCOMPARE(ZVTableCellView::flagRect(cell, 0), QRect(101, 5, 13, 13));
        QCOMPARE(ZVTableCellView::flagRect(cell, 4).right(), cell.right());
        // Badge 1 covers x 117 to 129, so 118 hits it; 115 falls in the gap from 114 to 116 after
        // badge 0, which ends at 113.
        QCOMPARE(ZVTableCellView::flagAt(cell, 5, QPoint(118, 10)), 1);
        QCOMPARE(ZVTableCellView::flagAt(cell, 5, QPoint(115, 10)), -1); // in a gap
        QCOMPARE(ZVTableCellView::flagAt(cell, 1, QPoint(118, 10)), -1); // no second badge
        // The image is centered: (22 − 12) / 2 = 5 and (24 − 12) / 2 = 6; the icon's y is (24 −
        // 16) / 2 = 4.
        QCOMPARE(ZVTableCellView::imageRect(QRect(0, 0, 22, 24)), QRect(5, 6, 12, 12));
        QCOMPARE(ZVTableCellView::iconRect(QRect(0, 0, 150, 24)), QRect(2, 4, 16, 16));
        QCOMPARE(ZVTableCellView::iconTextRect(QRect(0, 0, 150, 24)).left(), 23);
    }

    // Escapes < and & as HTML entities, turns each line break into <br>, and wraps the result in a
    // paragraph that keeps whitespace; an empty string stays empty.
    void plainToolTip()
    {
        QCOMPARE(zv_plainToolTip("R: <b>x</b>\nrule & more"),
                 QStringLiteral("<p style='white-space:pre'>R: &lt;b&gt;x&lt;/b&gt;<br>rule &amp; more</p>"));
        QCOMPARE(zv_plainToolTip(QString()), QString());
    }

    // "TIME" in each pattern is replaced with the escaped formatted time; a notice follows an em
    // dash, and its period is escaped in the pattern.
    void footer_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("empty") << qint64(0) << "" << "^0 items, last refresh: TIME$";
        QTest::newRow("grouped count") << qint64(5000) << "" << "^5,000 items, last refresh: TIME$";
        QTest::newRow("with notice") << qint64(3) << "The engine truncated this list."
                                     << "^3 items, last refresh: TIME \\x{2014} The engine truncated this list\\.$";
    }

    void footer()
    {
        QFETCH(qint64, count);
        QFETCH(QString, notice);
        QFETCH(QString, pattern);
        const QDateTime now = QDateTime::currentDateTime();
        const QString time = ZVTunnelFooter::refreshTimeFormatter().stringFromDate(now);
        // Hours, minutes and seconds.
        QVERIFY2(QRegularExpression("^\\d\\d\\D\\d\\d\\D\\d\\d$").match(time).hasMatch(), qPrintable(time));
        const QString text = ZVTunnelFooter::footerText(count, now, notice);
        QVERIFY2(QRegularExpression(QString(pattern).replace("TIME", QRegularExpression::escape(time))).match(text).hasMatch(),
                 qPrintable(text));
    }
};

ZD_REGISTER_TEST(TstZVTunnelRules)
#include "TstZVTunnelRules.moc"
