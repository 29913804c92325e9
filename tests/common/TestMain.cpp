/*
 * Collects the test classes registered by ZD_REGISTER_TEST and runs them from one main. It builds
 * the application object first, then either lists the names or runs each class (or only the one
 * named first) through QTest::qExec.
 */
#include "TestMain.h"

#ifdef ZD_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QTest>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace zd::test {

namespace {
std::map<std::string, Factory>& registry()
{
    // A function-local static is built on first use, so registrations made from other files'
    // static initializers never reach it unconstructed.
    static std::map<std::string, Factory> tests;
    return tests;
}
} // namespace

bool registerTest(const char* name, Factory factory)
{
    registry().emplace(name, std::move(factory));
    return true;
}

} // namespace zd::test

int main(int argc, char** argv)
{
    TestApplication app(argc, argv);
    auto& tests = zd::test::registry();

    std::vector<char*> args(argv, argv + argc);
    std::string only;
    if (args.size() > 1 && std::strcmp(args[1], "-list") == 0) {
        for (const auto& [name, factory] : tests)
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (args.size() > 1 && tests.count(args[1])) {
        only = args[1];
        // The class name is removed so qExec does not read it as a test function to select.
        args.erase(args.begin() + 1);
    }

    int failures = 0;
    for (const auto& [name, factory] : tests) {
        if (!only.empty() && name != only)
            continue;
        auto object = factory();
        failures += QTest::qExec(object.get(), int(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}
