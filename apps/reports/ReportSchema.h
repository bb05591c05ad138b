// What the JSON reports of `run` and `program` share: the version of their
// schema (docs/report.schema.json describes it) and the machine they ran on.
#pragma once

#include <QJsonObject>
#include <QString>

#include "sim/Scene.h"

namespace apps {

// The schema every JSON report names in its "schema" member.
inline constexpr char kReportSchema[] = "tracera-report/1";

// The machine of a run: the scene ("built-in" or its file), the probe, the
// deflection, the scan speeds, whether it is online.
QJsonObject MachineJson(const sim::SimConfig& config, const QString& sceneFile);

}  // namespace apps
