/*
 * Routes copied text and images to a replaceable clipboard. A process-wide slot, guarded by a
 * mutex, holds the clipboard that shared() hands out. When the slot is empty, the one
 * SystemClipboard instance is used, and it writes only from the GUI thread of a GUI application.
 */
#include "engine/util/ZVClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QThread>

#include <mutex>

namespace {

// The application's clipboard, when this is the GUI thread of a GUI application.
QClipboard* guiClipboard()
{
    // qobject_cast yields null in a QCoreApplication without a GUI, and other threads are turned
    // away, so callers there get false.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    return QGuiApplication::clipboard();
}

class SystemClipboard final : public ZVClipboard {
public:
    bool setText(const QString& text) override
    {
        QClipboard* clipboard = guiClipboard();
        if (!clipboard)
            return false;
        auto* data = new QMimeData;
        data->setText(text);
        clipboard->setMimeData(data);
        // Reads the clipboard back, so false means the system did not keep the text.
        const QMimeData* now = clipboard->mimeData();
        return now && now->hasText() && now->text() == text;
    }

    bool setImage(const QImage& image) override
    {
        QClipboard* clipboard = guiClipboard();
        if (!clipboard || image.isNull())
            return false;
        auto* data = new QMimeData;
        data->setImageData(image);
        clipboard->setMimeData(data);
        const QMimeData* now = clipboard->mimeData();
        return now && now->hasImage();
    }
};

// The mutex guards only swapping or reading the pointer. Calls made through a clipboard handed out
// earlier are not locked.
struct Slot {
    std::mutex mutex;
    std::shared_ptr<ZVClipboard> clipboard;
};

Slot& slot()
{
    static Slot s;
    return s;
}

} // namespace

bool ZVClipboard::setImage(const QImage&)
{
    return false;
}

std::shared_ptr<ZVClipboard> ZVClipboard::system()
{
    // Created once, so every fallback returns the same SystemClipboard.
    static const std::shared_ptr<ZVClipboard> clipboard = std::make_shared<SystemClipboard>();
    return clipboard;
}

std::shared_ptr<ZVClipboard> ZVClipboard::shared()
{
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    // Returns a copy of the pointer, so a later setShared does not affect a caller already holding
    // the old clipboard.
    return s.clipboard ? s.clipboard : system();
}

void ZVClipboard::setShared(std::shared_ptr<ZVClipboard> clipboard)
{
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    s.clipboard = std::move(clipboard);
}
