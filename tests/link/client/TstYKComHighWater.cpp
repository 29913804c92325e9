#include "link/client/YKComHighWater.h"
#include "tests/common/TestMain.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

struct WaterFrame {
    qsizetype length;
    std::chrono::milliseconds at;
};

constexpr qsizetype kLargeFrame = YKComHighWater::kSmallLength + 1;
constexpr qsizetype kSmallFrame = YKComHighWater::kSmallLength;

// `count` small frames, one every `every` from `from` on.
QList<WaterFrame> smallWaterFrames(int count, std::chrono::milliseconds from, std::chrono::milliseconds every)
{
    QList<WaterFrame> frames;
    for (int i = 0; i < count; ++i)
        frames.append({kSmallFrame, from + i * every});
    return frames;
}

} // namespace

Q_DECLARE_METATYPE(QList<WaterFrame>)

// When the memory kept for large frames goes: once frames have stayed small for a number of frames
// and a time both, and only once for each run of large frames.
class TstYKComHighWater : public QObject {
    Q_OBJECT

private slots:
    void releasesOnceFramesStayedSmall_data()
    {
        QTest::addColumn<QList<WaterFrame>>("frames");
        QTest::addColumn<int>("releasedAt"); // index of the frame that releases, -1 for none

        const int settle = YKComHighWater::kSettleFrames;
        QTest::newRow("small frames only") << smallWaterFrames(40, 0ms, 1s) << -1;
        QTest::newRow("a large frame, then small ones a second apart")
            << (QList<WaterFrame>{{kLargeFrame, 0ms}} + smallWaterFrames(40, 1s, 1s)) << settle;
        // Many small replies right after a large one: frames enough, time not yet.
        QTest::newRow("small frames in a burst, then one after the settling time")
            << (QList<WaterFrame>{{kLargeFrame, 0ms}} + smallWaterFrames(40, 1ms, 1ms) + QList<WaterFrame>{{kSmallFrame, 10s}}) << 41;
        // A quiet connection: time enough, frames not yet.
        QTest::newRow("small frames a minute apart")
            << (QList<WaterFrame>{{kLargeFrame, 0ms}} + smallWaterFrames(settle + 2, 60s, 60s)) << settle;
        // A live list of megabytes every second with small replies between: kept all along.
        QList<WaterFrame> steady;
        for (int tick = 0; tick < 30; ++tick) {
            const auto at = tick * std::chrono::milliseconds(1s);
            steady += QList<WaterFrame>{{kLargeFrame, at}} + smallWaterFrames(settle + 4, at + 1ms, 10ms);
        }
        QTest::newRow("large frames every second, many small ones between") << steady << -1;
        // The list shrinks below the large size: its memory goes after the settling.
        QTest::newRow("large frames that stop")
            << (QList<WaterFrame>{{kLargeFrame, 0ms}, {kLargeFrame, 1s}, {kLargeFrame, 2s}} + smallWaterFrames(settle + 20, 3s, 1s))
            << 3 + settle - 1;
    }

    void releasesOnceFramesStayedSmall()
    {
        QFETCH(QList<WaterFrame>, frames);
        QFETCH(int, releasedAt);
        YKComHighWater water;
        const YKComHighWater::Clock::time_point start{};
        QList<int> released;
        for (int i = 0; i < frames.size(); ++i) {
            if (water.noteFrame(frames.at(i).length, start + frames.at(i).at))
                released.append(i);
        }
        QCOMPARE(released, releasedAt < 0 ? QList<int>() : QList<int>{releasedAt});
    }

    void aLargeFrameAfterTheReleaseHoldsAgain()
    {
        YKComHighWater water;
        YKComHighWater::Clock::time_point now{};
        QVERIFY(!water.noteFrame(kLargeFrame, now));
        int releases = 0;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < YKComHighWater::kSettleFrames; ++i) {
                now += 1s;
                releases += water.noteFrame(kSmallFrame, now) ? 1 : 0;
            }
            QCOMPARE(releases, round + 1);
            QVERIFY(!water.noteFrame(kLargeFrame, now));
        }
    }
};

ZD_REGISTER_TEST(TstYKComHighWater)
#include "TstYKComHighWater.moc"
