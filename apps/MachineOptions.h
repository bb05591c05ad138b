// The machine settings and faults given as options of `tracera run`, put
// over the scene's.
#pragma once

#include <QJsonObject>

#include "sim/Scene.h"

namespace apps {

// Applies the option values (Arguments::machine, keyed as CommandLine.cpp's
// option table says) to the scene c.
void ApplyMachineOptions(sim::SimConfig& c, const QJsonObject& machine);

}  // namespace apps
