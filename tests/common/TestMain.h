#pragma once

// One test executable per source folder holds several QtTest classes. Each class registers itself
// with ZD_REGISTER_TEST(ClassName) in its .cpp; the shared main runs them all and fails when any
// fails. "-list" prints the class names; a first argument naming a class runs that class only.

#include <QObject>

#include <functional>
#include <memory>

namespace zd::test {

using Factory = std::function<std::unique_ptr<QObject>()>;
bool registerTest(const char* name, Factory factory);

} // namespace zd::test

#define ZD_REGISTER_TEST(Class)                                                                  \
    namespace {                                                                                  \
    const bool zd_registered_##Class =                                                           \
        zd::test::registerTest(#Class, [] { return std::unique_ptr<QObject>(new Class); });     \
    }
