#include "link/client/YKComSocket.h"
#include "tests/common/TestMain.h"

#include <QBuffer>
#include <QTest>

namespace {

// Reads every frame of `stream` with a socket reader, handing each to `take`, which may keep it.
void readSocketFrames(const QByteArray& stream, const std::function<void(const QByteArray&)>& take)
{
    QBuffer device;
    device.setData(stream);
    device.open(QIODevice::ReadOnly);
    YKComSocket* socket = nullptr;
    YKComSocket::Callbacks callbacks;
    callbacks.read = [&](const QByteArray& frame) {
        take(frame);
        socket->readToDelimiter();
    };
    YKComSocket reader(zd::Queue::main(), std::move(callbacks));
    socket = &reader;
    reader.readFrom(&device);
    reader.readToDelimiter();
}

// Reads `frames` with a socket reader that finds each frame alone in the device, the next one
// coming only once the one before has been handed to `take`.
void readSocketFramesOneByOne(const QList<QByteArray>& frames,
                              const std::function<void(const QByteArray&)>& take)
{
    QBuffer device;
    device.open(QIODevice::ReadOnly);
    qsizetype next = 0;
    const auto feed = [&] {
        if (next < frames.size())
            device.buffer().append(frames.at(next++));
    };
    YKComSocket* socket = nullptr;
    YKComSocket::Callbacks callbacks;
    callbacks.read = [&](const QByteArray& frame) {
        take(frame);
        feed();
        socket->readToDelimiter();
    };
    YKComSocket reader(zd::Queue::main(), std::move(callbacks));
    socket = &reader;
    reader.readFrom(&device);
    feed();
    reader.readToDelimiter();
}

QByteArray socketFrame(qsizetype length, char fill)
{
    return QByteArray(length - 2, fill) + "\xDB\xBC";
}

} // namespace

// The memory frames are handed on in: kept from frame to frame, never changing a frame a receiver
// still holds.
class TstYKComSocketFrames : public QObject {
    Q_OBJECT

private slots:
    void framesKeptByTheReceiverStayAsTheyCame()
    {
        const QList<QByteArray> sent{socketFrame(2 << 20, 'a'), socketFrame(10, 'b'), socketFrame(3 << 20, 'c'), socketFrame(10, 'd'),
                                     socketFrame(12, 'e')};
        QList<QByteArray> kept;
        readSocketFrames(sent.join(), [&](const QByteArray& f) { kept.append(f); });
        QCOMPARE(kept, sent);
    }

    // A frame alone in the reader's buffer is handed on in that buffer's memory, and the reader
    // reads on in memory of its own: whether the receiver kept the frame before or not.
    void framesThatCameAloneStayAsTheyCame()
    {
        const QList<QByteArray> sent{socketFrame(2 << 20, 'a'), socketFrame(10, 'b'), socketFrame(3 << 20, 'c'),
                                     socketFrame(1 << 20, 'd'), socketFrame(12, 'e'), socketFrame(40, 'f')};
        QList<QByteArray> kept;
        QList<QByteArray> seen;
        qsizetype count = 0;
        readSocketFramesOneByOne(sent, [&](const QByteArray& f) {
            seen.append(QByteArray(f.constData(), f.size()));  // a copy, as it was when handed on
            if (count++ % 2 == 0)
                kept.append(f);
        });
        QCOMPARE(seen, sent);
        QCOMPARE(kept, (QList<QByteArray>{sent.at(0), sent.at(2), sent.at(4)}));
    }

    void framesEndAtTheFirstDelimiter()
    {
        // A first delimiter byte alone, twice in a row, or last in the stream is no delimiter.
        const QByteArray stream = QByteArray("a\xDB" "b\xDB\xDB\xBC" "\xDB\xBC" "\xBC\xDB\xBC" "c\xDB", 13);
        QList<QByteArray> frames;
        readSocketFrames(stream, [&](const QByteArray& f) { frames.append(f); });
        QCOMPARE(frames, (QList<QByteArray>{QByteArray("a\xDB" "b\xDB\xDB\xBC", 6), QByteArray("\xDB\xBC", 2),
                                           QByteArray("\xBC\xDB\xBC", 3)}));
    }

    void framesLetGoOfShareTheLargeFramesMemory()
    {
        const qsizetype large = 2 << 20;
        QList<qsizetype> capacities;
        readSocketFrames(socketFrame(large, 'a') + socketFrame(10, 'b') + socketFrame(large, 'c') + socketFrame(10, 'd'),
                   [&](const QByteArray& f) { capacities.append(f.capacity()); });
        QCOMPARE(capacities.size(), 4);
        for (qsizetype capacity : std::as_const(capacities))
            QVERIFY(capacity >= large);
    }
};

ZD_REGISTER_TEST(TstYKComSocketFrames)
#include "TstYKComSocketFrames.moc"
