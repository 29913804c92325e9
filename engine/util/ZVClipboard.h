#pragma once

#include <QString>

class QImage;

#include <memory>

// Where copied text goes. Core code writes through this so it runs, and is tested, without a
// display; the default writes to the application's clipboard when there is a GUI application.
class ZVClipboard {
public:
    virtual ~ZVClipboard() = default;
    // Replaces the clipboard's content with the plain text only; whether that took.
    virtual bool setText(const QString& text) = 0;
    // Replaces the clipboard's content with the picture only; whether that took. A clipboard that
    // holds text alone (a test's recorder, say) refuses.
    virtual bool setImage(const QImage& image);

    static std::shared_ptr<ZVClipboard> shared();
    // Replaces the shared clipboard (null restores the default).
    static void setShared(std::shared_ptr<ZVClipboard> clipboard);
    // The application's clipboard; refuses when there is no GUI application.
    static std::shared_ptr<ZVClipboard> system();
};
