// The offscreen platform's default screen (800 x 600) is smaller than a board window's minimum
// size, so every window would be squeezed to its limits. Before the application object exists,
// a plain "offscreen" platform gets a 1600 x 1000 screen instead.

#include <QByteArray>
#include <QtGlobal>

namespace {

const bool screenChosen = [] {
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + ZD_BOARD_TEST_SCREEN);
    return true;
}();

} // namespace
