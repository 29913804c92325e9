#pragma once

#include "engine/util/ZVUtils.h"

#include <QString>

class QWidget;

// Tells the user, once at launch, that the program's cache folder is not used and why: the
// folder can be read, planted or swapped by someone else, so icons, leftovers and the socket a
// second launch looks for are not kept there.
class ZQCacheFolderAlert {
public:
    static QString text(ZVUtils::CacheFolderProblem problem, const QString& path);
    // An application-modal alert, opened without waiting over `front` (when given) and raised
    // above every window; deletes itself when closed.
    static void show(ZVUtils::CacheFolderProblem problem, const QString& path, QWidget* front = nullptr);
};
