/*
 * Wraps a board screen factory so that the MitM tab gets this layer's screen and every other kind
 * goes to the fallback.
 */
#include "rules/ZVRuleScreens.h"

#include "rules/ZVMitMToolsViewController.h"

ZVBoardWindowController::ScreenFactory ZVRuleScreenFactory(ZVBoardWindowController::ScreenFactory fallback)
{
    return [fallback = std::move(fallback)](ZVBoardScreenKind kind) -> ZVBoardScreen* {
        if (kind == ZVBoardScreenKind::MitM)
            return new ZVMitMToolsViewController;
        // An empty fallback answers null for every other kind.
        return fallback ? fallback(kind) : nullptr;
    };
}
