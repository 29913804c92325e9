/*
 * Makes the DNS and traffic panel screens; every other kind yields null, and the caller then picks
 * another screen.
 */
#include "board/ZVBoardScreens.h"

#include "board/ZVDNSViewController.h"
#include "board/ZVTrafficPanelViewController.h"

ZVBoardScreen* zvMakeBuiltInBoardScreen(ZVBoardScreenKind kind)
{
    switch (kind) {
    case ZVBoardScreenKind::DNS: return new ZVDNSViewController;
    case ZVBoardScreenKind::TrafficPanel: return new ZVTrafficPanelViewController;
    default: return nullptr;
    }
}
