#include "TestMain.h"

#include "engine/decoded/ZVDecoderConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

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
        QFile child(folder.filePath(QStringLiteral("child")));
        QVERIFY(child.open(QIODevice::WriteOnly));
        child.write("#!/bin/sh\n" + script);
        child.close();
        QVERIFY(child.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        ZVDecoderConnection connection(child.fileName());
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

    void missingExecutableDoesNotStart()
    {
        ZVDecoderConnection connection(QStringLiteral("/nonexistent/BodyDecoder"));
        QVERIFY(!connection.start());
        QVERIFY(!connection.isValid());
    }
};

ZD_REGISTER_TEST(TstDecoderConnection)
#include "TstDecoderConnection.moc"
