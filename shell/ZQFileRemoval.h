#pragma once

#include <QString>

// Removes a file-system entry with everything below it without ever following a symbolic link:
// a link is removed as itself, and only real directories are entered. (QDir::removeRecursively
// follows links to directories and would empty their targets.)
class ZQFileRemoval {
public:
    // Whether the entry is gone afterwards (also true when it did not exist).
    static bool removeEntry(const QString& path);
};
