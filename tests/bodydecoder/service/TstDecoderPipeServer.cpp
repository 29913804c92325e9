/*
 * Tests the pipe server end to end, with the test acting as its client. Harness makes two pipes
 * and runs a server on its own thread that reads framed requests from one pipe and writes framed
 * replies to the other. The test writes request frames, then finish() closes the request end,
 * joins the thread, reads every reply byte and cuts the bytes into payloads with a frame reader.
 * The handler gets a pointer to each request, or null for one over the server's maximum, and its
 * return value is the reply.
 */
#include "TestMain.h"

#include "bodydecoder/service/ZVDecoderPipeServer.h"
#include "engine/decoded/ZVDecoderFraming.h"

#include <QTest>

#include <thread>
#include <unistd.h>

namespace {

// Runs a pipe server on its own thread over two fresh pipes; the test plays the client.
class Harness {
public:
    // If either pipe fails, no thread is started, so ready() reports false and the test stops
    // there.
    explicit Harness(std::uint32_t maximum, ZVDecoderPipeServer::Handler handler)
    {
        // A failure shows in ready(): a QVERIFY here would return only from the constructor.
        if (::pipe(m_requests) != 0) {
            // Setting both ends to -1 keeps the destructor and closeRequests() from closing
            // descriptors that were never opened.
            m_requests[0] = m_requests[1] = -1;
            return;
        }
        if (::pipe(m_replies) != 0) {
            ::close(m_requests[0]);
            ::close(m_requests[1]);
            m_requests[0] = m_requests[1] = -1;
            return;
        }
        // The thread captures this, so the harness must outlive it; the destructor's join ensures
        // that. Closing the reply write end after serve() returns gives finish() its end of input.
        m_thread = std::thread([this, maximum, handler = std::move(handler)] {
            ZVDecoderPipeServer server(m_requests[0], m_replies[1], maximum);
            m_result = server.serve(handler);
            ::close(m_replies[1]);
        });
    }
    ~Harness()
    {
        // Closing the request write end first lets serve() see end of input and return; otherwise
        // the join below would block forever.
        closeRequests();
        if (m_thread.joinable())
            m_thread.join();
        if (m_requests[0] >= 0)
            ::close(m_requests[0]);
        if (m_replies[0] >= 0)
            ::close(m_replies[0]);
    }

    bool ready() const { return m_thread.joinable(); }

    // Reports through its result: a QVERIFY here would return only from this helper.
    [[nodiscard]] bool write(const QByteArray& bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size()) {
            // A write may take fewer bytes than asked, so the loop resumes from at until every
            // byte is sent.
            const auto n = ::write(m_requests[1], bytes.constData() + at, size_t(bytes.size() - at));
            if (n <= 0)
                return false;
            at += n;
        }
        return true;
    }
    void closeRequests()
    {
        if (m_requests[1] >= 0)
            ::close(m_requests[1]);
        m_requests[1] = -1;
    }
    // Everything the server wrote until it stopped, cut into payloads.
    QList<QByteArray> finish()
    {
        closeRequests();
        m_thread.join();
        QByteArray all;
        char buffer[4096];
        // Reads until read returns 0, which happens once the thread has closed the only reply
        // write end, or until it returns an error.
        for (ssize_t n; (n = ::read(m_replies[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, n);
        // The reader's own limit is 1 << 20 = 1,048,576 bytes, far above any reply in these tests.
        ZVDecoderFrameReader reader(1 << 20);
        reader.append(all);
        QList<QByteArray> payloads;
        // Stops at the first result that is not a whole frame, for example when the bytes run out.
        for (auto next = reader.next(); next.status == ZVDecoderFrameReader::Status::Frame;
             next = reader.next())
            payloads << next.payload;
        return payloads;
    }
    bool result() const { return m_result; }

private:
    int m_requests[2] = {-1, -1};
    int m_replies[2] = {-1, -1};
    std::thread m_thread;
    bool m_result = false;
};

} // namespace

class TstDecoderPipeServer : public QObject {
    Q_OBJECT
private slots:
    void answersInOrderAndEndsAtEndOfInput()
    {
        Harness harness(1024, [](const QByteArray* request) {
            return request ? request->toUpper() : QByteArray("oversized");
        });
        QVERIFY(harness.ready());
        // Written in one go and then in pieces: the server cuts frames, not writes.
        QVERIFY(harness.write(ZVDecoderFrame("first") + ZVDecoderFrame("second")));
        const QByteArray third = ZVDecoderFrame("third");
        // Only the first 3 bytes of the third frame are sent here, so the server must wait for the
        // rest before it answers.
        QVERIFY(harness.write(third.left(3)));
        QVERIFY(harness.write(third.mid(3)));
        const auto replies = harness.finish();
        QCOMPARE(replies, (QList<QByteArray>{"FIRST", "SECOND", "THIRD"}));
        QVERIFY(harness.result());
    }

    void oversizedRequestIsAnsweredAndSkipped()
    {
        // With a maximum of 8, "12345678" is exactly 8 bytes and is passed through, while
        // "123456789" is 9 bytes and reaches the handler as null. "next" still arrives intact,
        // which shows the oversized payload was skipped without losing the framing.
        Harness harness(8, [](const QByteArray* request) {
            return request ? *request : QByteArray("too long");
        });
        QVERIFY(harness.ready());
        QVERIFY(harness.write(ZVDecoderFrame("12345678") + ZVDecoderFrame("123456789")
                      + ZVDecoderFrame("next")));
        QCOMPARE(harness.finish(), (QList<QByteArray>{"12345678", "too long", "next"}));
    }
};

ZD_REGISTER_TEST(TstDecoderPipeServer)
#include "TstDecoderPipeServer.moc"
