#include "engine/util/ZVClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <mutex>

namespace {

class SystemClipboard final : public ZVClipboard {
public:
    bool setText(const QString& text) override
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        // The clipboard belongs to the GUI thread.
        if (!app || QThread::currentThread() != app->thread())
            return false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        auto* data = new QMimeData;
        data->setText(text);
        clipboard->setMimeData(data);
        const QMimeData* now = clipboard->mimeData();
        return now && now->hasText() && now->text() == text;
    }
};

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

std::shared_ptr<ZVClipboard> ZVClipboard::system()
{
    static const std::shared_ptr<ZVClipboard> clipboard = std::make_shared<SystemClipboard>();
    return clipboard;
}

std::shared_ptr<ZVClipboard> ZVClipboard::shared()
{
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.clipboard ? s.clipboard : system();
}

void ZVClipboard::setShared(std::shared_ptr<ZVClipboard> clipboard)
{
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    s.clipboard = std::move(clipboard);
}
