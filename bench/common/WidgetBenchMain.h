#pragma once

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <functional>

namespace zd::bench {

// The program of a benchmark that shows widgets: the offscreen platform (with its `options`, such
// as a screen configuration) unless another platform is asked for, then the benchmarks;
// `beforeExit` runs while the application object still exists.
inline int runWidgetBenchmarks(int argc, char** argv, const QByteArray& options = {},
                               const std::function<void()>& beforeExit = {})
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty() || qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", options.isEmpty() ? QByteArray("offscreen") : "offscreen:" + options);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit)
        beforeExit();
    return 0;
}

} // namespace zd::bench
