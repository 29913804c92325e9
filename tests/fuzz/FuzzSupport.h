#pragma once

// What every fuzz target shares: the application object Qt needs, a check that stops the run with
// a message the fuzzer keeps, and the few input shapes the targets read.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace zdfuzz {

// Makes the one QGuiApplication of the process (offscreen, caches in a private folder) on first
// call; later calls do nothing.
void ensureApplication();

// Stops the process with `what` when `condition` is false: a broken invariant is a finding.
void check(bool condition, const char* what);

// Runs the events posted to this thread so far, so work queued by one input does not pile up.
void drainEvents();

// Runs this thread's events until `done` holds; false when it still does not after `seconds`
// (work on other threads, such as a socket's reader, reports back through these events).
bool runEventsUntil(const std::function<bool()>& done, int seconds);

// The peer side of one connection: a thread that takes the next connection of `listener` (waiting
// at most 20 s), hands it to `serve` and closes it. Join it before the input ends.
std::thread servePeer(int listener, std::function<void(int connection)> serve);

// Writes all of `bytes` to the descriptor, then ends the sending side: what a peer sends before
// it hangs up. A peer that has gone already takes no more, and that is no failure.
void sendAndHangUp(int descriptor, QByteArrayView bytes);

// The engine's frame of a JSON text: its standard base64 and the two delimiter bytes.
QByteArray frameOf(QByteArrayView json);

// The input cut at line feeds (the feeds dropped, empty lines kept).
QList<QByteArrayView> linesOf(QByteArrayView input);

inline QByteArrayView viewOf(const std::uint8_t* data, std::size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace zdfuzz
