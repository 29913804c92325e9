#include "ScriptProgram.h"
#include "TestMain.h"

#include "engine/decoded/ZVBodyDecoderInterface.h"
#include "engine/decoded/ZVDecoderConnection.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Records what a connection reports.
struct Recorder {
    std::vector<std::pair<std::uint64_t, QByteArray>> replies;
    std::vector<std::vector<std::uint64_t>> invalidations;
    std::vector<ZVDecoderConnection::Exit> exits;
    bool offMainThread = false;

    void attach(ZVDecoderConnection& connection)
    {
        connection.onReply = [this](std::uint64_t request, const QByteArray& reply) {
            offMainThread |= QThread::currentThread() != qApp->thread();
            replies.emplace_back(request, reply);
        };
        connection.onInvalidated = [this](const std::vector<std::uint64_t>& waiting) {
            invalidations.push_back(waiting);
        };
        connection.onExit = [this](const ZVDecoderConnection::Exit& exit) { exits.push_back(exit); };
    }
};

// Points this process's standard error at a temporary file while it lives, so that a test can see
// what reached it; a child started meanwhile would inherit that file.
class StderrCapture {
public:
    StderrCapture()
    {
        if (!m_file.open())
            return;
        std::fflush(stderr);
        m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (m_saved >= 0)
            ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool active() const { return m_saved >= 0; }

    // Restores standard error and returns what was written to it meanwhile.
    QByteArray finish()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// Whole chunks, so the decoder hands it to the image library, but with pixel data that fails its
// check there.
QByteArray corruptPng()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const qsizetype data = png.indexOf("IDAT") + 4;
    for (qsizetype i = data; i < data + 8 && i < png.size(); ++i)
        png[i] = char(png[i] ^ 0x5A);
    return png;
}

} // namespace

// The connection against stand-in children: `cat` answers every frame with itself, in order.
class TstDecoderConnection : public QObject {
    Q_OBJECT
private slots:
    void repliesComeBackInRequestOrder()
    {
        ZVDecoderConnection connection(QStringLiteral("/bin/cat"));
        Recorder recorder;
        recorder.attach(connection);
        QVERIFY(connection.start());
        const QByteArray large(3 << 20, 'L'); // more than a pipe holds at once
        connection.send(7, "first");
        connection.send(8, large);
        connection.send(9, QByteArray());
        QTRY_COMPARE(recorder.replies.size(), size_t(3));
        QCOMPARE(recorder.replies[0], std::make_pair(std::uint64_t(7), QByteArray("first")));
        QCOMPARE(recorder.replies[1].first, 8u);
        QVERIFY(recorder.replies[1].second == large);
        QCOMPARE(recorder.replies[2], std::make_pair(std::uint64_t(9), QByteArray()));
        QVERIFY(!recorder.offMainThread);
        QVERIFY(recorder.invalidations.empty());
    }

    void childThatEndsFailsWhatWaits()
    {
        ZVDecoderConnection connection(QStringLiteral("/bin/false"));
        Recorder recorder;
        recorder.attach(connection);
        QVERIFY(connection.start());
        connection.send(1, "never answered");
        QTRY_COMPARE(recorder.invalidations.size(), size_t(1));
        QCOMPARE(recorder.invalidations[0], std::vector<std::uint64_t>{1});
        QVERIFY(!connection.isValid());
        QTRY_COMPARE(recorder.exits.size(), size_t(1));
        QVERIFY(!recorder.exits[0].crashed);
        QCOMPARE(recorder.exits[0].status, 1);

        // A request on the ended connection fails too, on a later pass.
        connection.send(2, "late");
        QCOMPARE(recorder.invalidations.size(), size_t(1));
        QTRY_COMPARE(recorder.invalidations.size(), size_t(2));
        QCOMPARE(recorder.invalidations[1], std::vector<std::uint64_t>{2});
    }

    void invalidateFailsWaitingRequestsOnce()
    {
        ZVDecoderConnection connection(QStringLiteral("/bin/cat"));
        Recorder recorder;
        recorder.attach(connection);
        QVERIFY(connection.start());
        connection.send(1, "a");
        connection.send(2, "b");
        connection.invalidate();
        connection.invalidate();
        QCOMPARE(recorder.invalidations.size(), size_t(1));
        QCOMPARE(recorder.invalidations[0], (std::vector<std::uint64_t>{1, 2}));
        QTest::qWait(200);
        QVERIFY(recorder.replies.empty()); // whatever the child wrote is dropped
        QVERIFY(recorder.exits.empty());   // an ending we caused is not the child's own
    }

    void untrustworthyChildIsEnded_data()
    {
        QTest::addColumn<QByteArray>("script"); // the child, a shell script
        QTest::addColumn<bool>("sendFirst");     // request 1 goes out before the child writes
        QTest::addColumn<std::vector<std::uint64_t>>("failed");
        // The child keeps running (reading its input) in every case: the connection must end it
        // for what it wrote, not because it exited.
        QTest::newRow("reply nobody asked for")
            << QByteArray("printf '\\000\\000\\000\\001x'\nexec cat >/dev/null\n") << false
            << std::vector<std::uint64_t>{};
        QTest::newRow("reply declared over the limit")
            << QByteArray("head -c 4 >/dev/null\nprintf '\\377\\377\\377\\377abc'\n"
                          "exec cat >/dev/null\n")
            << true << std::vector<std::uint64_t>{1};
    }

    void untrustworthyChildIsEnded()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, sendFirst);
        QFETCH(std::vector<std::uint64_t>, failed);
        QTemporaryDir folder;
        const QString child = folder.filePath(QStringLiteral("child"));
        QVERIFY(writeProgram(child, "#!/bin/sh\n" + script));

        ZVDecoderConnection connection(child);
        Recorder recorder;
        recorder.attach(connection);
        QVERIFY(connection.start());
        if (sendFirst)
            connection.send(1, "request");
        QTRY_COMPARE(recorder.invalidations.size(), size_t(1));
        QCOMPARE(recorder.invalidations[0], failed);
        QVERIFY(recorder.replies.empty());
        QVERIFY(recorder.exits.empty()); // ended by us, not on its own
        QVERIFY(!connection.isValid());
    }

    void childsStandardErrorIsKeptApart_data()
    {
        QTest::addColumn<QString>("program"); // empty: a shell child that floods its stderr
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("marker"); // what the child writes last to its stderr
        QTest::addColumn<bool>("overflows");    // more than is kept
        QTest::newRow("flooding child") << QString() << QByteArray("ping") << QByteArray("END")
                                        << true;
        // The decoder's image library complains about a broken image on the diagnostics stream.
        QTest::newRow("decoder's library complaints")
            << QCoreApplication::applicationDirPath() + QStringLiteral("/BodyDecoder")
            << ZVBodyDecoderInterface::encodeRequest({corruptPng(), true, std::nullopt})
            << QByteArray("libpng") << false;
    }

    void childsStandardErrorIsKeptApart()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, marker);
        QFETCH(bool, overflows);
        QTemporaryDir folder;
        if (program.isEmpty()) {
            program = folder.filePath(QStringLiteral("child"));
            QVERIFY(writeProgram(program, "#!/bin/sh\nhead -c 1000000 /dev/zero | tr '\\000' x >&2\n"
                                          "printf END >&2\nexec cat\n"));
        }

        StderrCapture capture;
        QVERIFY(capture.active());
        ZVDecoderConnection connection(program);
        Recorder recorder;
        recorder.attach(connection);
        QVERIFY(connection.start());
        connection.send(1, request);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), size_t(1), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(connection.diagnostics().contains(marker), 10000);
        const QByteArray reached = capture.finish();
        QVERIFY2(!reached.contains(marker), reached.left(200).constData());
        // Kept, but bounded: the latest bytes, so that a report written last is what remains.
        QVERIFY(connection.diagnostics().size() <= ZVDecoderConnection::kMaximumDiagnostics);
        if (overflows) {
            QCOMPARE(connection.diagnostics().size(), ZVDecoderConnection::kMaximumDiagnostics);
            QVERIFY(connection.diagnostics().endsWith(marker));
        }
        QVERIFY(recorder.invalidations.empty());
    }

    void startDoesNotWaitForTheChild()
    {
        ZVDecoderConnection connection(QStringLiteral("/bin/cat"));
        Recorder recorder;
        recorder.attach(connection);
        QVERIFY(connection.start());
        // Returned before the child could be seen running: that is only learnt from the event
        // loop, which has not run since.
        QVERIFY(connection.isValid());
        QVERIFY(!connection.isReady());
        connection.send(1, "queued");
        connection.send(2, "behind it");
        QTRY_COMPARE(recorder.replies.size(), size_t(2));
        QVERIFY(connection.isReady());
        QCOMPARE(recorder.replies[0], std::make_pair(std::uint64_t(1), QByteArray("queued")));
        QCOMPARE(recorder.replies[1], std::make_pair(std::uint64_t(2), QByteArray("behind it")));
    }

    void childThatCannotRunFailsWhatWaits()
    {
        // Executable by its mode, but no program the system can run.
        QTemporaryDir folder;
        const QString child = folder.filePath(QStringLiteral("child"));
        QVERIFY(writeProgram(child, "not a program\n"));

        ZVDecoderConnection connection(child);
        Recorder recorder;
        recorder.attach(connection);
        QVERIFY(connection.start()); // cannot be told without waiting
        connection.send(1, "waits for a child that never runs");
        QTRY_COMPARE(recorder.invalidations.size(), size_t(1));
        QCOMPARE(recorder.invalidations[0], std::vector<std::uint64_t>{1});
        QVERIFY(!connection.isValid());
        QVERIFY(!connection.isReady());
        QVERIFY(recorder.replies.empty());
        QVERIFY(recorder.exits.empty()); // it never ran, so it did not end
    }

    void missingExecutableDoesNotStart()
    {
        ZVDecoderConnection connection(QStringLiteral("/nonexistent/BodyDecoder"));
        QVERIFY(!connection.start());
        QVERIFY(!connection.isValid());
    }
};

ZD_REGISTER_TEST(TstDecoderConnection)
#include "TstDecoderConnection.moc"
