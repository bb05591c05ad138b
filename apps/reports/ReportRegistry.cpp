// The registry of report units, built from the list in ReportUnits.inc. The
// list is compiled in here, not collected from static objects in each unit,
// because the units live in a static library whose unreferenced objects the
// linker would leave out.
#include <memory>

#include "apps/reports/FeatureReport.h"

namespace apps {

#define TRACERA_REPORT_UNIT(className, unit) std::unique_ptr<FeatureReport> Make##unit();
#include "apps/reports/ReportUnits.inc"
#undef TRACERA_REPORT_UNIT

namespace {

struct Unit {
  const char* className;
  std::unique_ptr<FeatureReport> (*make)();
};

const Unit kUnits[] = {
#define TRACERA_REPORT_UNIT(className, unit) {#className, &Make##unit},
#include "apps/reports/ReportUnits.inc"
#undef TRACERA_REPORT_UNIT
};

}  // namespace

std::unique_ptr<FeatureReport> CreateFeatureReport(const QString& className) {
  for (const Unit& u : kUnits)
    if (className == QLatin1String(u.className)) return u.make();
  return nullptr;
}

QStringList ReportedClasses() {
  QStringList names;
  for (const Unit& u : kUnits) names << u.className;
  return names;
}

}  // namespace apps
