#pragma once

#include <QString>

// Removes a file-system entry with everything below it without ever following a symbolic link:
// a link is removed as itself, and only real directories are entered, by descriptor, so that a
// folder swapped for a link while the removal runs leads nowhere. (QDir::removeRecursively
// follows links to directories and would empty their targets.)
class ZQFileRemoval {
public:
    // Whether the entry is gone afterwards (also true when it did not exist).
    static bool removeEntry(const QString& path);

    // For an entry that may hold many files: moves it aside under a hidden name beside it at once,
    // then removes it, with whatever an earlier call left aside there, on a background queue.
    // Whether `path` is gone on return; where it cannot be moved it is removed here instead.
    static bool discardEntry(const QString& path);
};
