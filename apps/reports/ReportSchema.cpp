/*
 * Builds the machine part of a JSON report from the run's configuration and scene file name, each
 * length written through JsonLength with its unit.
 */
#include "apps/reports/ReportSchema.h"

#include <QJsonArray>

#include "apps/reports/FeatureReport.h"

namespace apps {

QJsonObject MachineJson(const sim::SimConfig& config, const QString& sceneFile) {
  const sim::ControllerSettings& m = config.settings;
  // An empty sceneFile is reported as the scene "built-in".
  return QJsonObject{{"scene", sceneFile.isEmpty() ? QString("built-in") : sceneFile},
                     {"probeDiameter", JsonLength(m.PR, "mm")},
                     {"deflection", JsonLength(m.KD, "mm")},
                     {"scanSpeeds", QJsonArray{JsonLength(m.KS[0], "mm/s"), JsonLength(m.KS[1], "mm/s")}},
                     {"online", config.online}};
}

}  // namespace apps
