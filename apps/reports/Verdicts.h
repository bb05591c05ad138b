// The verdicts of a program line's tolerances: each characteristic's actual
// value read from the report unit's figures (Json()), its deviation from the
// nominal, and whether it lies within its limits (and how far outside).
//
// Sizes and places come from the filtered points when the scan filtered
// them, else from the raw points; the figure says which. Form figures come
// through FormValue alone, which names the criterion and the points it used.
#pragma once

#include <QJsonObject>
#include <QString>
#include <vector>

#include "apps/reports/Tolerances.h"

namespace apps {

// A form figure of a feature's report and how it was had.
struct FormFigure {
  bool ok = false;
  double value = 0;
  QString criterion;  // the criterion the value follows: "LS" (least squares) or "MZ" (minimum zone)
  QString points;     // "filtered" or "raw"
  QString error;      // why there is no value
};
// The form of the feature whose report (a unit's Json(), its "kind" telling
// circle, sphere, ...) and form evaluation (EvaluateFormCriteria's JSON) are
// given, by the criterion asked for: "MZ" the minimum zone of the raw points
// (the least-squares figure, saying so, when the evaluation has none), "LS"
// the unit's least-squares figure of the filtered points, else the raw.
FormFigure FormValue(const QString& kind, const QString& criterion, const QJsonObject& report,
                     const QJsonObject& evaluation);

// One characteristic judged.
struct Verdict {
  Characteristic tolerance;
  bool measured = false;  // an actual value was had
  double actual = 0;
  double deviation = 0;   // actual - nominal
  bool in = false;
  double outBy = 0;       // how far beyond the nearer limit, 0 when in
  QString unit;           // "mm", "in" or "deg"
  QString criterion;      // for form figures: the criterion used
  QString points;         // "filtered" or "raw"
  QString error;          // why there is no actual value
  bool IsForm() const;    // roundness, cylindricity, flatness, straightness, form
};

// Judges every characteristic of spec against a unit's report and the form
// evaluation of its points, in unit ("mm" or "in").
std::vector<Verdict> JudgeCharacteristics(const ToleranceSpec& spec, const QJsonObject& report,
                                          const QJsonObject& evaluation, const QString& unit);

// A verdict as the JSON report holds it.
QJsonObject VerdictJson(const Verdict& v);

}  // namespace apps
