// The common headers plus QtTest, for the test executables without windows.
#pragma once
#include "ZdPchCore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
