#pragma once

#include <cstdint>

// The confinement of the decoder service, applied once start-up is done (threads made, image
// plugins loaded): after lockDown() every thread of the process can read its request pipe
// (descriptor 0), write its reply pipe and its diagnostics pipe (1 and 2; no seeking), use memory,
// threads and clocks, and nothing else: no file, socket or new process, and no executable memory.
class ZVDecoderSandbox {
public:
    // Closes every descriptor above 2 that the service inherited or opened during start-up.
    static bool closeDescriptorsBeyondPipes();

    // Caps the process's address space. Builds with AddressSanitizer reserve terabytes of shadow
    // memory up front, so there the cap is skipped (and true returned).
    static bool limitAddressSpace(std::uint64_t bytes);

    // No core file, and no other process may attach: set before any body is read.
    static bool disableCoreFiles();

    // Sets no-new-privileges and installs the system-call allow-list in every thread of the
    // process; everything not on it fails with EPERM. Returns false when the filter could not be
    // installed in all of them.
    static bool lockDown();

    static constexpr std::uint64_t kAddressSpaceLimit = std::uint64_t(2) << 30; // 2 GiB
};
