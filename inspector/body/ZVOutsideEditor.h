#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Opens a text in an outside editor: the text goes to a new file of its own in the program's
// "Dump" folder, and the editor's command-line tool is started on that file.
//
// The files are private: the "Dump" folder under the user's cache folder is made 0700 and used
// only when it is a real folder of this user (a symbolic link or anybody else's folder is
// refused), and each file is created exclusively under a random name with mode 0600, so a planted
// link is never written through and two opens never share a file. The program removes the folder
// with everything in it at its next launch.
//
// The editor is started detached, without a shell, on its resolved path with nothing but fixed
// options and our file's path as arguments; it inherits no descriptor besides its standard
// streams.
namespace ZVOutsideEditor {

enum class Editor { SublimeText, VSCode };

enum class Outcome {
    Started,
    EditorMissing,  // the command-line tool is not on the search path
    NotWritten,     // no private folder or file could be made
    StartFailed,    // the tool could not be started
};

struct Result {
    Outcome outcome = Outcome::NotWritten;
    QString filePath;  // the file written, when one was
};

// "subl" or "code".
QString toolName(Editor editor);
// The arguments the tool gets for a file.
QStringList arguments(Editor editor, const QString& filePath);

// "<cache folder>/Dump", made 0700 when missing and narrowed to 0700 when it is ours; absent when
// it is a link, not a folder, not ours, or cannot be made.
std::optional<QString> privateDumpFolder();
// A new 0600 file in the dump folder holding `bytes`, kept after the call; its path, or absent.
std::optional<QString> writeDumpFile(const QByteArray& bytes);

// Every descriptor of this process above the standard streams is marked close-on-exec, so that
// no child started afterwards inherits it.
void closeDescriptorsOnExec();

// Writes the text and starts the editor, away from the main thread; `done` runs on the main
// thread with the result.
void open(Editor editor, const QString& text, std::function<void(const Result&)> done);
// The same, synchronously, on the calling thread.
Result openNow(Editor editor, const QString& text);

} // namespace ZVOutsideEditor
