// Writing the export files: the streamed HAR text is the document, every write is all or nothing,
// and a write that fails is reported with the earlier file left in place.

#include "ExportFixtures.h"
#include "TestMain.h"

#include "engine/export/ZVCSVExporter.h"
#include "engine/export/ZVHARExporter.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <thread>

using zd::test::exportTunnel;
using zd::test::httpTunnel;

namespace {

// A missing file yields a marker text, so comparisons with expected bytes fail instead of matching
// empty content.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Three records: one with both bodies kept (text with a quote, tab and backslash, and PNG bytes
// with a NUL), one of type 4 with no request header block, and one whose response has only a
// 700000-byte length.
QList<ZVTunnelInfoPtr> sampleTunnels(ZVCapturedBodies* bodies) {
    QList<ZVTunnelInfoPtr> tunnels{
        httpTunnel(1, "POST /f?a=1 HTTP/1.1\r\nContent-Type: text/plain\r\nCookie: k=v\r\n\r\n",
                   "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n"),
        exportTunnel(2, {{"type", 4}}),
        httpTunnel(3, "GET / HTTP/1.1\r\n"),
    };
    bodies->insert(1, {ZVCapturedBody(QByteArray("line 1\nline \"2\"\t\\")), ZVCapturedBody(QByteArray("\x89PNG\0", 5))});
    ZVCapturedBodyPair leftOut;
    // Only a length is given for the response, with no bytes stored.
    leftOut.response = quint64(700000);
    bodies->insert(3, leftOut);
    return tunnels;
}

// Keeps file writes of this process under `bytes` while alive; a write past it fails (EFBIG)
// instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, so going past the limit makes a write fail with EFBIG instead of
    // ending the test process. Only the soft limit changes.
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit and then the handler, in the reverse order of the constructor.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

class TstExportFiles : public QObject {
    Q_OBJECT

private slots:
    void harFileIsTheDocument();
    void emptyHarFileIsTheDocument();
    void harOffTheMainThread();
    void unwritablePlaces_data();
    void unwritablePlaces();
    void failedWriteKeepsEarlierFile();
};

// The written file must parse to exactly the object harFromTunnelInfos builds, so the streamed
// text and the built document cannot drift apart.
void TstExportFiles::harFileIsTheDocument() {
    ZVCapturedBodies bodies;
    const QList<ZVTunnelInfoPtr> tunnels = sampleTunnels(&bodies);
    QTemporaryDir dir;
    const QString path = dir.filePath("export.har");
    QCOMPARE(ZVHARExporter::exportTunnels(tunnels, bodies, path), zd::Error());
    QJsonParseError error;
    const QJsonDocument written = QJsonDocument::fromJson(fileBytes(path), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(written.object(), ZVHARExporter::harFromTunnelInfos(tunnels, bodies));
    // Record 2 has no request header block, so it is counted in the log comment instead of
    // appearing as an entry.
    QCOMPARE(written.object().value("log")["comment"].toString(),
             QString("1 connection(s) omitted: no HTTP request was captured for them"));
    // Pretty-printed: one member a line, nested members indented further.
    QVERIFY(fileBytes(path).contains("\n            {\n                \""));
    // No temporary or backup file is left beside the output after a successful write.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("export.har")});
}

void TstExportFiles::emptyHarFileIsTheDocument() {
    QTemporaryDir dir;
    const QString path = dir.filePath("session.har");
    // Empty input still writes a valid document, equal to the empty one built in memory.
    QCOMPARE(ZVHARExporter::exportTunnels({}, {}, path), zd::Error());
    QCOMPARE(QJsonDocument::fromJson(fileBytes(path)).object(), ZVHARExporter::harFromTunnelInfos({}, {}));
}

// Four threads write to four paths at once from the same inputs, and each file must equal the one
// expected document.
void TstExportFiles::harOffTheMainThread() {
    ZVCapturedBodies bodies;
    QList<ZVTunnelInfoPtr> tunnels;
    for (int i = 0; i < 4; ++i)
        tunnels += sampleTunnels(&bodies);
    const QJsonObject expected = ZVHARExporter::harFromTunnelInfos(tunnels, bodies);
    QTemporaryDir dir;
    zd::Error errors[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            errors[t] = ZVHARExporter::exportTunnels(tunnels, bodies, dir.filePath(QString::number(t)));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        QCOMPARE(errors[t], zd::Error());
        QCOMPARE(QJsonDocument::fromJson(fileBytes(dir.filePath(QString::number(t)))).object(), expected);
    }
}

// Paths whose parent folders are missing, that name an existing folder, or whose parent is a file.
void TstExportFiles::unwritablePlaces_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("missing folder") << "no/such/folder/export.har";
    QTest::newRow("target is a folder") << "folder";
    QTest::newRow("parent is a file") << "file/export.har";
}

void TstExportFiles::unwritablePlaces() {
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    // The folder and the file exist in every row, so each row's path fails for its own reason.
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QFile file(dir.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = dir.filePath(relativePath);
    const zd::Error har = ZVHARExporter::exportTunnels({httpTunnel(1, "GET / HTTP/1.1")}, {}, path);
    QCOMPARE(har.domain, QString("ZVExportErrorDomain"));
    // The error text must name the path.
    QVERIFY(har.localizedDescription.contains(path));
    const zd::Error csv = ZVCSVExporter::exportTunnels({httpTunnel(1, "GET / HTTP/1.1")}, path);
    QCOMPARE(csv.domain, QString("ZVExportErrorDomain"));
    // A failed write must leave the existing folder at the target in place.
    QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
}

void TstExportFiles::failedWriteKeepsEarlierFile() {
    QTemporaryDir dir;
    const QString har = dir.filePath("export.har");
    const QString csv = dir.filePath("export.csv");
    // Empty exports first make earlier files to compare against; on success exportTunnels returns
    // an error that tests false.
    QVERIFY(!ZVHARExporter::exportTunnels({}, {}, har));
    QVERIFY(!ZVCSVExporter::exportTunnels({}, csv));
    const QByteArray earlierHar = fileBytes(har);
    const QByteArray earlierCsv = fileBytes(csv);

    QList<ZVTunnelInfoPtr> tunnels;
    ZVCapturedBodies bodies;
    // Forty records with 200-character header values and process names, plus 8000-byte request
    // bodies, make both outputs far larger than the 2048-byte limit.
    for (int i = 0; i < 40; ++i) {
        tunnels.append(httpTunnel(i, QStringLiteral("POST /%1 HTTP/1.1\r\nX-Pad: %2\r\n").arg(i).arg(QString(200, u'p')),
                                  QString(), {{"processName", QString(200, u'n')}}));
        bodies.insert(i, {ZVCapturedBody(QByteArray(8000, 'b')), std::nullopt});
    }
    zd::Error harError, csvError;
    {
        // The limit lasts only for this block, so reading the files afterwards is not affected.
        const FileSizeLimit limit(2048);
        harError = ZVHARExporter::exportTunnels(tunnels, bodies, har);
        csvError = ZVCSVExporter::exportTunnels(tunnels, csv);
    }
    QCOMPARE(harError.domain, QString("ZVExportErrorDomain"));
    QCOMPARE(harError.code, qint64(QFileDevice::WriteError));
    // The earlier HAR survives byte for byte after the failed write.
    QCOMPARE(fileBytes(har), earlierHar);
    QCOMPARE(csvError.code, qint64(QFileDevice::WriteError));
    QCOMPARE(fileBytes(csv), earlierCsv);
    // Only the two earlier files remain, so the failed writes left no partial file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"export.csv", "export.har"}));
}

ZD_REGISTER_TEST(TstExportFiles)
#include "TstExportFiles.moc"
