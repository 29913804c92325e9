#pragma once

#include <functional>

// The board's alert sound, the one way the board and its dialogs sound it (an add sheet refusing
// empty input, say). Many Linux desktops play nothing for the system beep; the player can be
// replaced (tests count the alerts through it), and every alert is counted either way.
// Main thread only.
class ZVAlertSound {
public:
    using Player = std::function<void()>;

    static void play();
    // The alerts sounded since the program started.
    static int playCount();
    // Replaces the player; an empty one restores the system beep. Returns the previous one.
    static Player setPlayer(Player player);
};
