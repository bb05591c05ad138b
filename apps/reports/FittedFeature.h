// What the report units of fitted features share: finding the scene's
// feature a fit is compared with, the words for a fit that gave no figures,
// and the JSON of a round feature (a circle or a sphere: a centre and a
// diameter) as fitted and as the scene holds it. Each unit adds what is its
// kind's own (an axis, the rows of a sphere, the flatness of a circle's
// plane) and keeps its own printed lines.
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

#include "apps/reports/FeatureReport.h"

namespace apps {

// The measured part of a report's JSON: "raw" and, when the scan left
// filtered points, "filtered", each as jsonOf writes it. When nothing was
// measured, "error" says why (the scan left no points, or the instruction
// is not one the scan accepts) and the answer is false.
template <class Measured, class JsonOf>
bool AddMeasuredJson(QJsonObject& o, bool measured, bool instructionValid, const Measured& raw,
                     const std::optional<Measured>& filtered, JsonOf jsonOf) {
  if (!measured) {
    o["error"] = instructionValid ? "the scan left no points" : "the instruction is not one the scan accepts";
    return false;
  }
  o["raw"] = jsonOf(raw);
  if (filtered) o["filtered"] = jsonOf(*filtered);
  return true;
}

// A kind of fit as the report names it: "circle", "plane", "sphere", and the
// fewest points that fix one (3, 3, 4).
struct FitKind {
  const char* name;
  std::size_t fewestPoints;
};
inline constexpr FitKind kCircleFit{"circle", 3};
inline constexpr FitKind kPlaneFit{"plane", 3};
inline constexpr FitKind kSphereFit{"sphere", 4};

// The scene's feature of one of the kinds whose centre (a plane: its point)
// lies nearest to the given point, in the context's unit; the first of equals
// in the scene's order; nullptr when the scene has none of these kinds.
const sim::Feature* NearestSceneFeature(const ReportContext& c, const Fits::Vec3& point,
                                        std::initializer_list<sim::Feature::Kind> kinds);

// Why a fit of points gave no figures, as the JSON's "error" says it: too few
// points for the kind, or the fit's own reason.
QString FitError(const FitKind& kind, std::size_t points, const Fits::FitResult& fit);
// The same as a printed line of the point file what ("raw", "filtered"):
// "raw: too few points for a circle", "raw: no circle: <the fit's reason>".
QString FitErrorLine(const char* what, const FitKind& kind, std::size_t points, const Fits::FitResult& fit);

// The JSON of a round fit of one point file: "points" always; then either
// "error", or "centre", "diameter", the form under formName ("roundness",
// "form") and "sigma", in the context's unit.
QJsonObject RoundFitJson(const ReportContext& c, const FitKind& kind, std::size_t points, const Fits::FitResult& fit,
                         const char* formName);

// The scene's round feature (a millimetre scene) in the context's unit:
// "name", "centre", "diameter", "lobes", "lobeAmplitude", "noise".
QJsonObject SceneRoundJson(const ReportContext& c, const sim::Feature& f);
// Its form error as printed: "form 3 lobes of 0.00500" or "no form error".
QString SceneFormText(const ReportContext& c, const sim::Feature& f);

// What the plots of a report share.
// The run a plot comes from: "ScanCircle  INT,PA,1,10,20,0,25,0,0,UND,15".
QString RunText(const ReportContext& c);
// The smallest deviation range a plot spans: ten times the last decimal the
// report prints of a length, so that a profile without form (a nominal one,
// a noise-free part) is drawn at a sane magnification.
double PlotLeast(const ReportContext& c);
// The legend of the second curve for the options a scan read ("UND 15",
// "SIG P2", "UND 15, SIG P2"): "filtered, UND 15", "outliers rejected,
// SIG P2", "outliers rejected and filtered, UND 15, SIG P2".
QString SecondCurveName(const QString& options);
// The raw points an outlier rejection took out, as the host saw them
// removed ("UM" and the point number): their indices in the raw file.
std::vector<std::size_t> RemovedPointIndices(const ReportContext& c);

}  // namespace apps
