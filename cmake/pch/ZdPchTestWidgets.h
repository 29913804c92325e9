// The widget headers plus QtTest, for the test executables that build windows.
#pragma once
#include "ZdPchWidgets.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
