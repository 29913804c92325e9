// The offscreen platform's default screen (800 x 600) is shorter than a table showing 37 rows, so
// before the application object exists a plain "offscreen" platform gets a 1600 x 1000 screen.

#include <QByteArray>
#include <QtGlobal>

namespace {

const bool screenChosen = [] {
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + ZD_INSPECTOR_TEST_SCREEN);
    return true;
}();

} // namespace
