#pragma once

// The recorded bodies live beside the record generator, which writes the headers that go with
// them; the live engine and its tests keep reaching them here.
#include "tools/enginesim/traffic/SimBodies.h"
