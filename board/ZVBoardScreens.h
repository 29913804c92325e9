#pragma once

#include "board/ZVBoardScreen.h"

// The board's own screens that the window makes when no factory supplies one: the DNS tab and
// the traffic panel. Null for a kind without one here yet.
ZVBoardScreen* zvMakeBuiltInBoardScreen(ZVBoardScreenKind kind);
