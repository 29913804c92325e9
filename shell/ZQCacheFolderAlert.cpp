/*
 * Turns a cache-folder problem into a localized message and shows it as a warning box that does
 * not block. Building the text is kept apart from showing it, so the message can be produced on
 * its own.
 */
#include "shell/ZQCacheFolderAlert.h"

#include "engine/localization/ZVFormat.h"
#include "shell/ZQText.h"

#include <QMessageBox>

QString ZQCacheFolderAlert::text(ZVUtils::CacheFolderProblem problem, const QString& path)
{
    QString reason;
    switch (problem) {
    case ZVUtils::CacheFolderProblem::NotAFolder:
        reason = ZQLocalized("it is not a folder (a link or a file stands in its place)");
        break;
    case ZVUtils::CacheFolderProblem::NotOwned:
        reason = ZQLocalized("it belongs to another user");
        break;
    case ZVUtils::CacheFolderProblem::OpenToOthers:
        reason = ZQLocalized("other users may write to it");
        break;
    case ZVUtils::CacheFolderProblem::None:
        // No problem means no text, and show relies on this empty string to skip the alert.
        return QString();
    }
    // The path fills the first placeholder and the reason the second.
    return ZVFormat::format(
        ZQLocalized("ZeltoDashboard does not use its cache folder \"%1$@\": %2$@.\n\nApplication icons are "
                    "not kept and a second launch opens a second instance. Remove the folder, or make it "
                    "a folder of your own that only you may write to, then start ZeltoDashboard again."),
        {path, reason});
}

void ZQCacheFolderAlert::show(ZVUtils::CacheFolderProblem problem, const QString& path, QWidget* front)
{
    const QString message = text(problem, path);
    if (message.isEmpty())
        return;
    // A child of the front window stays above it (the window manager keeps a transient window
    // over its parent) instead of opening wherever the desktop puts a new window.
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("ZeltoDashboard"), message, QMessageBox::Ok,
                                  front);
    // Plain text stops a path containing markup characters from being rendered as rich text.
    alert->setTextFormat(Qt::PlainText);
    // open() returns at once and nothing keeps the pointer, so Qt frees the box when it closes.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->open();
    // Raising and activating after open brings the box forward even when the front window is not
    // the active one.
    alert->raise();
    alert->activateWindow();
}
