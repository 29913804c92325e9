// Feeds the decoder service 2,000 messages made from well-formed samples (HTTP requests and
// responses with JSON, chunked, form, multipart, text and image bodies) by truncating them,
// flipping bits, splicing them and adding pure noise, all from one seed. Reports how the program
// fared: it must survive every message; service restarts, decode errors and the program's
// resident memory before and after are counters. The baseline decodes the same messages in
// this process, without the pipe and the child.
#include "bodydecoder/ZVBodyDecoder.h"
#include "engine/decoded/ZVDecodedBody.h"
#include "engine/decoded/ZVDecoderClient.h"
#include "tests/bodydecoder/ImageFixtures.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Number of messages that messages() builds; each benchmark handles every one of them once per
// iteration.
constexpr int kMessages = 2000;

// A 64 by 48 image encoded as PNG. It serves as a body on its own, inside the multipart body and
// as the base of the oversized-header sample.
QByteArray pngBytes()
{
    return fixtures::encoded(fixtures::halves(64, 48), "PNG");
}

// Content-Length comes from the body's byte count, so each sample's framing is right before any
// mutation.
QByteArray response(const QByteArray& type, const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Requests and responses with several body kinds, plus a bare GIF and a bare JSON body that have
// no HTTP head at all.
std::vector<QByteArray> samples()
{
    const QByteArray json = R"({"user":{"id":42,"name":"Zoë","tags":["a","b",null,true]},)"
                            R"("items":[1,2.5,-3e2,{"deep":[[[[]]]]}],"url":"https:\/\/x"})";
    // The request's Content-Length is computed from this built body, so it stays right whatever
    // size the PNG encodes to.
    const QByteArray multipart =
        "--XYZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello there\r\n"
        "--XYZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
        "Content-Type: image/png\r\n\r\n" + pngBytes() + "\r\n--XYZ--\r\n";
    return {
        response("application/json", json),
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
        "POST /login HTTP/1.1\r\nHost: example.com\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: 29\r\n\r\nuser=z%C3%B6e&pass=a%2Bb&x=1",
        "POST /up HTTP/1.1\r\nHost: example.com\r\nContent-Type: multipart/form-data; "
        "boundary=XYZ\r\nContent-Length: " + QByteArray::number(multipart.size()) + "\r\n\r\n"
            + multipart,
        response("image/png", pngBytes()),
        // Orientation to apply, and a header that declares far more pixels than it holds.
        response("image/jpeg", fixtures::withExifOrientation(
                                   fixtures::encoded(fixtures::halves(40, 30), "JPEG"), 6)),
        response("image/png", fixtures::pngDeclaring(pngBytes(), 60000, 60000)),
        fixtures::encoded(fixtures::halves(33, 17), "GIF"),
        response("text/plain; charset=utf-8", "plain text with ünïcode\nand lines\n"),
        json,
        "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n",
    };
}

std::vector<QByteArray> messages()
{
    // A fixed seed makes the messages the same on every run and for both benchmarks, which each
    // call messages().
    std::mt19937_64 random(20261217);
    const auto seeds = samples();
    // Returns 0 to n-1. Every call here passes a size plus 1 or a size checked non-empty, so n is
    // never 0.
    auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    std::vector<QByteArray> out;
    out.reserve(kMessages);
    while (out.size() < std::size_t(kMessages)) {
        QByteArray m = seeds[pick(seeds.size())];
        // The mutation follows the output position, so the five kinds take turns. Messages 0, 5,
        // 10 and so on are truncated; 4, 9, 14 and so on stay untouched; there are 400 of each
        // kind.
        switch (out.size() % 5) {
        case 0: // truncated
            // The kept length runs from 0 to the full size, so both an empty message and the whole
            // sample can result.
            m.truncate(qsizetype(pick(std::size_t(m.size()) + 1)));
            break;
        case 1: // bit flips
            // Flips 1 to 64 single bits, each at a random byte.
            for (int i = 0, n = 1 + int(pick(64)); i < n && !m.isEmpty(); ++i)
                m[qsizetype(pick(std::size_t(m.size())))] ^= char(1 << pick(8));
            break;
        case 2: { // spliced with another sample
            const QByteArray other = seeds[pick(seeds.size())];
            // A prefix of one sample joined to a suffix of another; either part may be empty.
            m = m.left(qsizetype(pick(std::size_t(m.size()) + 1)))
                + other.mid(qsizetype(pick(std::size_t(other.size()) + 1)));
            break;
        }
        case 3: { // noise, sometimes behind a valid header
            // Between 0 and 4095 random bytes.
            QByteArray noise(qsizetype(pick(4096)), '\0');
            for (auto& c : noise)
                c = char(random());
            // Half the time the message is noise alone; otherwise it is the sample's head through
            // its blank line, then noise. A sample with no blank line gives indexOf -1, so left(3)
            // keeps its first three bytes.
            m = pick(2) ? noise : m.left(m.indexOf("\r\n\r\n") + 4) + noise;
            break;
        }
        default: // untouched
            break;
        }
        out.push_back(m);
    }
    return out;
}

// Reads VmRSS from /proc/self/status. A line "VmRSS:   12345 kB" gives 12345. Returns -1 when the
// file can't be opened or has no such line.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Each message goes to the shared client, and the loop waits for its callback before sending the
// next, so one decode is outstanding at a time.
void BM_ServiceFeed(benchmark::State& state)
{
    const auto inputs = messages();
    auto& client = ZVDecoderClient::sharedClient();
    ZVDecoderClient::setServiceName(ZVDecoderClient::defaultServiceName());
    std::int64_t errors = 0;
    std::int64_t decoded = 0;
    const qint64 rssBefore = residentKiB();
    // Launches are measured as a difference, since the shared client keeps its statistics across
    // uses.
    const auto launchesBefore = client.statistics().launches;
    for (auto _ : state) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            QEventLoop loop;
            bool done = false;
            // Even-indexed messages pass true and odd ones false. Because 5 is odd, both settings
            // meet every mutation kind.
            client.decodeMessage(inputs[i], i % 2 == 0, std::nullopt,
                                 QStringLiteral("bench:%1").arg(i),
                                 [&](std::optional<ZVDecodedBody> body, const zd::Error& error) {
                                     // Set in the callback, so a callback that runs during
                                     // decodeMessage itself is not followed by an exec that
                                     // nothing would quit.
                                     done = true;
                                     // An error, or a missing body, counts as a decode error;
                                     // decoded plus errors therefore equals the messages handled.
                                     if (error || !body)
                                         ++errors;
                                     else
                                         ++decoded;
                                     loop.quit();
                                 });
            if (!done)
                loop.exec();
        }
    }
    const auto launches = client.statistics().launches - launchesBefore;
    state.counters["messages"] = double(inputs.size());
    state.counters["program_crashes"] = 0; // reaching this line is the figure
    state.counters["service_starts"] = double(launches);
    // The first launch is the start itself, and each one after it is a restart: 3 launches give 2
    // restarts, and 0 give 0.
    state.counters["service_restarts"] = double(launches > 0 ? launches - 1 : 0);
    state.counters["decode_errors"] = double(errors);
    state.counters["decoded"] = double(decoded);
    state.counters["rss_before_kib"] = double(rssBefore);
    state.counters["rss_after_kib"] = double(residentKiB());
}

// Same messages and flags, with the decoder called directly in this process; DoNotOptimize keeps
// each result from being discarded.
void BM_InProcessDecodeBaseline(benchmark::State& state)
{
    const auto inputs = messages();
    for (auto _ : state) {
        for (std::size_t i = 0; i < inputs.size(); ++i)
            benchmark::DoNotOptimize(
                ZVBodyDecoder::decodeMessage(inputs[i], i % 2 == 0, std::nullopt));
    }
    state.counters["messages"] = double(inputs.size());
}

} // namespace

// One iteration each: the time is for the whole message set handled once.
BENCHMARK(BM_ServiceFeed)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InProcessDecodeBaseline)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The application object exists before any benchmark runs and lives until main returns.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
