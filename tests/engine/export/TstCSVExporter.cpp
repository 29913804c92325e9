// CSV export read back by a strict RFC 4180 reader.

#include "ExportFixtures.h"
#include "TestMain.h"

#include "engine/export/ZVCSVExporter.h"
#include "engine/export/ZVHARExporter.h"
#include "engine/util/ZVUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <thread>

using zd::test::exportTunnel;
using zd::test::httpTunnel;

namespace {

// RFC 4180 with LF as the record end: a field is either plain (no quote, comma, CR or LF) or
// wholly quoted with inner quotes doubled; anything else makes the text unreadable (absent).
std::optional<QList<QStringList>> readCSV(const QString& text) {
    // Reads one field at a time. A quoted field runs to the first lone quote, and each doubled
    // quote inside gives one quote. A plain field runs to the next comma or LF. For example,
    // `"a""b",c` followed by LF gives one record [a"b, c]. Empty text gives an empty list, not
    // absence.
    QList<QStringList> records;
    QStringList record;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        QString field;
        if (text[i] == u'"') {
            ++i;
            for (;;) {
                if (i >= n)
                    return std::nullopt;  // unterminated quote
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            while (i < n && text[i] != u',' && text[i] != u'\n') {
                // A quote inside a plain field, or a CR anywhere outside quotes, means the writer
                // failed to quote, so the whole text is rejected.
                if (text[i] == u'"' || text[i] == u'\r')
                    return std::nullopt;
                field += text[i++];
            }
        }
        record.append(field);
        if (i >= n)
            return std::nullopt;  // every record ends with LF
        // The character after a field decides what comes next: LF closes the record, and a comma
        // starts another field of the same record.
        if (text[i] == u'\n') {
            records.append(record);
            record.clear();
        } else if (text[i] != u',') {
            return std::nullopt;  // text after a closing quote
        }
        ++i;
    }
    return records;
}

// Fixed locale, UTC and an hours-minutes template make the Start Time column the same on every
// machine, so it can be compared with a literal.
ZVDateFormatter pinnedFormatter() {
    ZVDateFormatter formatter;
    formatter.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    formatter.setTimeZone(QTimeZone("UTC"));
    formatter.setLocalizedDateFormatFromTemplate(QStringLiteral("HHmm"));
    return formatter;
}

// The header row expected first, in column order. Rows are checked by index against it, so index 8
// is Process.
const QStringList kHeader{"ID", "Method", "URL", "Status Code", "Status", "Duration", "Upload",
                          "Download", "Process", "Start Time"};

} // namespace

class TstCSVExporter : public QObject {
    Q_OBJECT

private slots:
    void escape_data();
    void escape();
    void awkwardFieldsReadBack_data();
    void awkwardFieldsReadBack();
    void columns();
    void emptyListGivesHeaderOnly();
    void fileIsUTF8AndMatchesText();
    void exportOffTheMainThread();
};

void TstCSVExporter::escape_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "curl" << "curl";
    QTest::newRow("comma") << "a,b" << "\"a,b\"";
    QTest::newRow("quotes doubled") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
    QTest::newRow("lone CR") << "a\rb" << "\"a\rb\"";
    // An empty field stays empty rather than becoming a pair of quotes.
    QTest::newRow("empty") << "" << "";
}

void TstCSVExporter::escape() {
    QFETCH(QString, field);
    QFETCH(QString, escaped);
    QCOMPARE(ZVCSVExporter::escapeCSVField(field), escaped);
}

void TstCSVExporter::awkwardFieldsReadBack_data() {
    QTest::addColumn<QString>("processName");
    QTest::addColumn<QString>("requestBlock");
    // Each row puts awkward text both in the process name and in the request line, so the Method
    // or URL column needs quoting as well as Process.
    QTest::newRow("comma and quote") << "Foo, \"Bar\"" << "GET /a,b HTTP/1.1\r\n";
    QTest::newRow("lone CR") << "proc\rname" << "GET /x\r HTTP/1.1\r\n";
    QTest::newRow("CR LF and LF") << "a\r\nb\nc" << "GET /\"q\" HTTP/1.1\r\n";
    QTest::newRow("only quotes") << "\"\"" << "\"GET\" / HTTP/1.1\r\n";
    QTest::newRow("unicode") << QStringLiteral("caf\u00e9 \U0001F600") << "GET /\u00e9 HTTP/1.1\r\n";
}

void TstCSVExporter::awkwardFieldsReadBack() {
    QFETCH(QString, processName);
    QFETCH(QString, requestBlock);
    // An empty host is laid over the fixture's. The expected method and URL come from the HAR
    // exporter's parse of the same record, so this checks that CSV quoting carries them through
    // unchanged.
    const ZVTunnelInfoPtr info =
        httpTunnel(5, requestBlock, QString(), {{"processName", processName}, {"host", ""}});
    const std::optional<QList<QStringList>> records =
        readCSV(ZVCSVExporter::csvText({info, info}, pinnedFormatter()));
    QVERIFY(records);
    QCOMPARE(records->size(), 3);
    QCOMPARE(records->at(0), kHeader);
    QString method, url;
    QVERIFY(ZVHARExporter::requestMethod(&method, &url, *info));
    for (int row = 1; row <= 2; ++row) {
        QCOMPARE(records->at(row).size(), 10);
        QCOMPARE(records->at(row).at(1), method);
        QCOMPARE(records->at(row).at(2), url);
        QCOMPARE(records->at(row).at(8), processName);
    }
}

void TstCSVExporter::columns() {
    // Record 7 ends 12.5 seconds after it starts. Record 8 is an active type-4 record with no
    // request block and a start time no clock can show.
    const QList<ZVTunnelInfoPtr> tunnels{
        httpTunnel(7, "PATCH /p?x=1 HTTP/1.1\r\nHost: h\r\n", "HTTP/1.1 201 Created\r\n",
                   {{"responseCode", "201"}, {"tx", 1024}, {"rx", 2048}, {"processName", "curl"},
                    {"t_start", 3600.0}, {"t_end", 3600.0 + 12.5}}),
        exportTunnel(8, {{"type", 4}, {"host", "db.test"}, {"port", 5432}, {"t_end", 0}, {"closeReason", 0},
                         {"t_start", 1e300}}),
    };
    const std::optional<QList<QStringList>> records = readCSV(ZVCSVExporter::csvText(tunnels, pinnedFormatter()));
    QVERIFY(records);
    QCOMPARE(records->size(), 3);
    // Upload and Download come from tx and rx. Start Time 23:13 is the pinned HHmm format of a
    // start 3600 seconds after the fixture's engine start.
    QCOMPARE(records->at(1), (QStringList{"7", "PATCH", "http://example.com/p?x=1", "201", "Completed",
                                          ZVUtils::formatDuration(12.5), "1024", "2048", "curl", "23:13"}));
    // Without a request header block: the protocol name and the host, no status code.
    const QStringList tcp = records->at(2);
    QCOMPARE(tcp.mid(0, 5), (QStringList{"8", "TCP", "db.test", "-1", "Active"}));
    QCOMPARE(tcp.at(9), QString(""));  // a start beyond any clock has no time to show
}

void TstCSVExporter::emptyListGivesHeaderOnly() {
    QCOMPARE(ZVCSVExporter::csvText({}, pinnedFormatter()),
             QString("ID,Method,URL,Status Code,Status,Duration,Upload,Download,Process,Start Time\n"));
}

// The process name holds a comma and a two-byte UTF-8 character. Comparing raw file bytes with the
// UTF-8 of csvText shows the file adds nothing, such as a byte-order mark, and rewrites no line
// ends.
void TstCSVExporter::fileIsUTF8AndMatchesText() {
    QTemporaryDir dir;
    const QString path = dir.filePath("export.csv");
    const QList<ZVTunnelInfoPtr> tunnels{httpTunnel(1, "GET / HTTP/1.1\r\n", QString(), {{"processName", "\u00e9,"}})};
    QCOMPARE(ZVCSVExporter::exportTunnels(tunnels, path, pinnedFormatter()), zd::Error());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), ZVCSVExporter::csvText(tunnels, pinnedFormatter()).toUtf8());
}

// Four threads write the same 200 records, sharing one formatter, each to its own file. Every file
// must equal the text built on this thread beforehand. The comma in each process name forces
// quoting on every row.
void TstCSVExporter::exportOffTheMainThread() {
    QList<ZVTunnelInfoPtr> tunnels;
    for (int i = 0; i < 200; ++i)
        tunnels.append(httpTunnel(i, QStringLiteral("GET /%1 HTTP/1.1\r\n").arg(i), QString(),
                                  {{"processName", QStringLiteral("p,%1").arg(i)}}));
    const ZVDateFormatter formatter = ZVCSVExporter::startTimeFormatter();
    const QString expected = ZVCSVExporter::csvText(tunnels, formatter);
    QTemporaryDir dir;
    // Each thread writes only its own slot, and the slots are read after join.
    zd::Error errors[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            errors[t] = ZVCSVExporter::exportTunnels(tunnels, dir.filePath(QString::number(t)), formatter);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        QCOMPARE(errors[t], zd::Error());
        QFile file(dir.filePath(QString::number(t)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), expected);
    }
}

ZD_REGISTER_TEST(TstCSVExporter)
#include "TstCSVExporter.moc"
