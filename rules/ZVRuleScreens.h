#pragma once

#include "board/ZVBoardWindowController.h"

// The board window's screen factory for the screen of this layer (the MitM tab); other kinds are
// left to `fallback`, or to the window's own screens and stand-ins without one.
ZVBoardWindowController::ScreenFactory ZVRuleScreenFactory(ZVBoardWindowController::ScreenFactory fallback = {});
