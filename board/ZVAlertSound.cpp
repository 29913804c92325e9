/*
 * Counts every alert in a file-level counter, then runs the installed player if one is set, or the
 * system beep otherwise.
 */
#include "board/ZVAlertSound.h"

#include <QApplication>

namespace {

int g_playCount = 0;
ZVAlertSound::Player g_player;

} // namespace

void ZVAlertSound::play()
{
    ++g_playCount;
    if (g_player)
        g_player();
    else
        QApplication::beep();
}

int ZVAlertSound::playCount()
{
    return g_playCount;
}

ZVAlertSound::Player ZVAlertSound::setPlayer(Player player)
{
    return std::exchange(g_player, std::move(player));
}
