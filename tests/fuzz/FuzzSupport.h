#pragma once

// What every fuzz target shares: the application object Qt needs, a check that stops the run with
// a message the fuzzer keeps, and the few input shapes the targets read.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace zdfuzz {

// Makes the one QGuiApplication of the process (offscreen, caches in a private folder) on first
// call; later calls do nothing.
void ensureApplication();

// Stops the process with `what` when `condition` is false: a broken invariant is a finding.
void check(bool condition, const char* what);

// Runs the events posted to this thread so far, so work queued by one input does not pile up.
void drainEvents();

// The engine's frame of a JSON text: its standard base64 and the two delimiter bytes.
QByteArray frameOf(QByteArrayView json);

// The input cut at line feeds (the feeds dropped, empty lines kept).
QList<QByteArrayView> linesOf(QByteArrayView input);

inline QByteArrayView viewOf(const std::uint8_t* data, std::size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace zdfuzz
