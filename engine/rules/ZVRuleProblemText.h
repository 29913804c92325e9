#pragma once

#include "engine/rules/ZVRuleLine.h"

#include <QString>

// What the add sheets show under their fields when a builder refuses one: the problem in the
// user's language, naming the field by its label (a trailing colon of the label left out).
// Empty for ZVRuleProblem::None. Main thread (the localization tables).
QString ZVRuleProblemText(ZVRuleProblem problem, const QString& fieldLabel);
