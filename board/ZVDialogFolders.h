#pragma once

#include <QString>

class QFileDialog;

// Where the board's save and open dialogs start: the folder the user last chose a file in for
// that kind of file ("har", "csv", "bin", a mock response), else the user's documents folder,
// never the folder the program happened to be started from. Kept in the user's settings.
// Main thread only.
class ZVDialogFolders {
public:
    static QString startFolder(const QString& kind);
    // Remembers the folder of `chosenFile` for `kind`.
    static void remember(const QString& kind, const QString& chosenFile);
    // Opens `dialog` in the kind's folder and remembers the folder of the file it is accepted
    // with. Call before proposing a file name, which is then placed in that folder.
    static void apply(QFileDialog* dialog, const QString& kind);
};
