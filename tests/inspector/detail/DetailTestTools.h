#pragma once

// What the inspector's detail views' tests share: a clipboard that records what is copied, and a
// search typed as a user types it.

#include "engine/util/ZVClipboard.h"

#include <QLineEdit>
#include <QStringList>
#include <QTest>

#include <memory>

namespace detailtest {

// Installed as the shared clipboard while it lives; every copy lands in `texts`.
class RecordingClipboard final : public ZVClipboard {
public:
    static std::shared_ptr<RecordingClipboard> install()
    {
        auto clipboard = std::make_shared<RecordingClipboard>();
        ZVClipboard::setShared(clipboard);
        return clipboard;
    }
    static void uninstall() { ZVClipboard::setShared(nullptr); }

    bool setText(const QString& text) override
    {
        texts << text;
        return true;
    }
    QStringList texts;
};

// Replaces a search field's text as a user does: select it, erase it, type the new one.
inline void retype(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace detailtest
