#pragma once

// The heap in use by the whole process, every thread's allocations included, and its high-water
// mark since the last reset. Link HeapAccounting.cpp (target zd_bench_heap) into the benchmark:
// it replaces malloc and its kin for the executable, counting each block's usable size.

namespace zd::bench {

// Bytes in use now.
long long heapInUse();
// The most bytes in use since the last reset.
long long heapPeak();
// Starts a new high-water mark from what is in use now, and returns that.
long long resetHeapPeak();

} // namespace zd::bench
