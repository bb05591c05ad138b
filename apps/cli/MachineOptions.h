// The scene a run uses: the scene file (or the built-in scene), the keys
// given with --set, then the machine settings and faults given as options,
// all read by the scene's own reader, so that an option takes exactly the
// values its scene key takes.
#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include "apps/cli/CommandLine.h"
#include "sim/Scene.h"

namespace apps {

// The scene file's keys, with the --set keys over them and the options'
// overlay (Arguments::machine) over those: an option's "settings" keys go
// into the scene's settings, its failures and hangs are added to the
// scene's.
QJsonObject MergedScene(const QJsonObject& file, const QJsonObject& setKeys, const QJsonObject& options);

// Gives every feature of c the probing noise of --noise, when it was given.
void ApplyNoise(sim::SimConfig& c, const QJsonValue& noise);

// The scene of a run: the built-in scene or the scene file (a regular file of
// bounded size), the --set keys and the options over it, then --noise.
// "" or the message naming what cannot be used.
QString LoadRunScene(const Arguments& args, sim::SimConfig& config);

}  // namespace apps
