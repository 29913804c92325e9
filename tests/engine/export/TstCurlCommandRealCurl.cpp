// curl command lines run by the real curl (when it is installed) against a server on 127.0.0.1:
// a shell that reads the command as pasted must start curl, and curl must send the captured
// request, once, with the captured target, headers and body.

#include "ExportFixtures.h"
#include "tests/common/OptionalMetaTypes.h"
#include "TestMain.h"

#include "engine/export/ZVHARExporter.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using zd::test::exportTunnel;

namespace {

// An HTTP/1.1 server on a loopback port of its own, on a thread of its own: it keeps each request
// (head and body, read by its Content-Length) and answers 200 with an empty body.
class LoopbackServer {
public:
    LoopbackServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    QList<QByteArray> requests() const {
        std::lock_guard lock(m_lock);
        return m_requests;
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            // Kept before the answer, so it is there once curl has its answer.
            {
                const QByteArray request = readRequest(connection);
                std::lock_guard lock(m_lock);
                m_requests.append(request);
            }
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            [[maybe_unused]] const ssize_t sent = ::send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    // The head and as much body as it announces; whatever came when the peer stops sending.
    QByteArray readRequest(int connection) const {
        QByteArray in;
        char buffer[4096];
        for (;;) {
            const qsizetype head = in.indexOf("\r\n\r\n");
            if (head >= 0) {
                qsizetype bodyLength = 0;
                for (const QByteArray& line : in.left(head).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        bodyLength = line.mid(15).trimmed().toLongLong();
                }
                if (in.size() >= head + 4 + bodyLength)
                    return in;
            }
            pollfd readable{connection, POLLIN, 0};
            if (m_stop || ::poll(&readable, 1, 5000) <= 0)
                return in;
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                return in;
            in.append(buffer, n);
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    QList<QByteArray> m_requests;
};

} // namespace

class TstCurlCommandRealCurl : public QObject {
    Q_OBJECT

private slots:
    void curlSendsTheCapturedRequest_data();
    void curlSendsTheCapturedRequest();
};

void TstCurlCommandRealCurl::curlSendsTheCapturedRequest_data() {
    QTest::addColumn<QString>("block");          // "PORT" stands for the server's port
    QTest::addColumn<std::optional<QByteArray>>("body");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::addColumn<QList<QByteArray>>("headerLines");  // each among the request's header lines
    const std::optional<QByteArray> none;

    QTest::newRow("brackets in the query")
        << "GET /api?filter[name]=x HTTP/1.1" << none << QByteArray("GET /api?filter[name]=x HTTP/1.1")
        << QList<QByteArray>{};
    QTest::newRow("braces and a comma in the path")
        << "GET /x{a,b} HTTP/1.1" << none << QByteArray("GET /x{a,b} HTTP/1.1") << QList<QByteArray>{};
    QTest::newRow("absolute target with an escaped blank")
        << "GET http://127.0.0.1:PORT/a%20b?q=%20 HTTP/1.1" << none << QByteArray("GET /a%20b?q=%20 HTTP/1.1")
        << QList<QByteArray>{};
    QTest::newRow("header with an empty value")
        << "GET /h HTTP/1.1\r\nX-Empty:\r\nX-Kept: v\r\n" << none << QByteArray("GET /h HTTP/1.1")
        << QList<QByteArray>{"X-Empty:", "X-Kept: v"};
    QTest::newRow("binary body through the pipe")
        << "PUT /b HTTP/1.1\r\nContent-Type: application/octet-stream\r\n"
        << std::optional<QByteArray>(QByteArray("\0\xff{x}[1]\n", 9)) << QByteArray("PUT /b HTTP/1.1")
        << QList<QByteArray>{"Content-Type: application/octet-stream", "Content-Length: 9"};
    // Past the 128 KiB a single argument may have on Linux.
    QByteArray json = "{\"items\":[";
    for (int i = 0; json.size() < 300 * 1024; ++i)
        json += "{\"id\":" + QByteArray::number(i) + ",\"note\":\"it's 100% \\\"quoted\\\" $HOME `x` \\\\n\"},";
    json += "{}]}";
    QTest::newRow("300 KiB JSON body")
        << "POST /upload HTTP/1.1\r\nContent-Type: application/json\r\n" << std::optional<QByteArray>(json)
        << QByteArray("POST /upload HTTP/1.1")
        << QList<QByteArray>{"Content-Type: application/json", "Content-Length: " + QByteArray::number(json.size())};
    QTest::newRow("dot segments in the path")
        << "GET /a/../b/./c?x=/../y HTTP/1.1" << none << QByteArray("GET /a/../b/./c?x=/../y HTTP/1.1")
        << QList<QByteArray>{};
}

void TstCurlCommandRealCurl::curlSendsTheCapturedRequest() {
    QFETCH(QString, block);
    QFETCH(std::optional<QByteArray>, body);
    QFETCH(QByteArray, requestLine);
    QFETCH(QList<QByteArray>, headerLines);
    if (QStandardPaths::findExecutable("curl").isEmpty())
        QSKIP("curl is not installed");
    LoopbackServer server;
    QVERIFY(server.port() != 0);
    const QString port = QString::number(server.port());
    const ZVTunnelInfoPtr info = exportTunnel(
        1, {{"host", "127.0.0.1"}, {"port", server.port()}, {"headerString", block.replace("PORT", port)}});
    const QString command = ZVHARExporter::curlCommandForTunnelInfo(*info, body);

    // The command runs as generated; this run's own settings file keeps curl quiet, bounded in
    // time and away from any proxy.
    QTemporaryDir home;
    QFile settings(home.filePath(".curlrc"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("silent\nshow-error\noutput = /dev/null\nmax-time = 20\nnoproxy = *\n");
    settings.close();
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("CURL_HOME", home.path());
    shell.setProcessEnvironment(env);
    // Read by the shell as a pasted line is, not handed over as one argument of its own.
    shell.start("/bin/sh", {"-s"});
    QVERIFY(shell.waitForStarted());
    shell.write(command.toUtf8() + '\n');
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished(30000));
    QVERIFY2(shell.exitCode() == 0, qPrintable(command + u'\n' + QString::fromUtf8(shell.readAllStandardError())));

    const QList<QByteArray> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const QByteArray& request = requests.first();
    const qsizetype head = request.indexOf("\r\n\r\n");
    QVERIFY(head >= 0);
    const QList<QByteArray> lines = request.left(head + 2).split('\n');  // each line ends in CR
    QCOMPARE(lines.first().trimmed(), requestLine);
    for (const QByteArray& line : headerLines)
        QVERIFY2(lines.contains(line + '\r'), line.constData());
    QCOMPARE(request.mid(head + 4), body.value_or(QByteArray()));
}

ZD_REGISTER_TEST(TstCurlCommandRealCurl)
#include "TstCurlCommandRealCurl.moc"
