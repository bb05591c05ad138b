/*
 * Implements the helpers that the fitted-feature report units share. They find the nearest scene
 * feature of given kinds by a linear scan, word a failed fit, and build JSON for round fits and
 * scene features. Scene lengths are divided by unitLength to put them in the context's unit. No
 * function keeps state; each reads only its ReportContext and arguments.
 */
#include "apps/reports/FittedFeature.h"

#include <algorithm>
#include <cmath>

namespace apps {

const sim::Feature* NearestSceneFeature(const ReportContext& c, const Fits::Vec3& point,
                                        std::initializer_list<sim::Feature::Kind> kinds) {
  // best starts null, so bestDistance is read only after a first match sets it. The strict < below
  // keeps the first of equal distances.
  const sim::Feature* best = nullptr;
  double bestDistance = 0;
  for (const sim::Feature& f : c.scene.features) {
    if (std::find(kinds.begin(), kinds.end(), f.kind) == kinds.end()) continue;
    // Scene centres are divided by unitLength into the unit of point. For example, a 25.4 mm
    // centre coordinate with unitLength 25.4 becomes 1.
    const double d = (f.centre / c.unitLength - point).norm();
    if (best == nullptr || d < bestDistance) {
      best = &f;
      bestDistance = d;
    }
  }
  return best;
}

QString FitError(const FitKind& kind, std::size_t points, const Fits::FitResult& fit) {
  // The point count is checked before the fit's own error. A two-point circle therefore reads "too
  // few points", whatever fit.error holds.
  if (points < kind.fewestPoints) return QString("too few points for a %1").arg(kind.name);
  return QString::fromStdString(fit.error);
}

QString FitErrorLine(const char* what, const FitKind& kind, std::size_t points, const Fits::FitResult& fit) {
  if (points < kind.fewestPoints) return QString("%1: too few points for a %2").arg(what, kind.name);
  return QString("%1: no %2: %3").arg(what, kind.name, QString::fromStdString(fit.error));
}

QJsonObject RoundFitJson(const ReportContext& c, const FitKind& kind, std::size_t points, const Fits::FitResult& fit,
                         const char* formName) {
  // "points" is set before the ok check, so a failed fit's JSON still carries it.
  QJsonObject o{{"points", qint64(points)}};
  if (!fit.ok) {
    o["error"] = FitError(kind, points, fit);
    return o;
  }
  const QString& u = c.unit;
  o["centre"] = JsonPoint(fit.centre, u);
  o["diameter"] = JsonLength(2 * fit.radius, u);
  o[formName] = JsonLength(fit.Form(), u);
  o["sigma"] = JsonLength(fit.sigma, u);
  return o;
}

QJsonObject SceneRoundJson(const ReportContext& c, const sim::Feature& f) {
  const double unit = c.unitLength;
  return QJsonObject{{"name", f.name},
                     {"centre", JsonPoint(f.centre / unit, c.unit)},
                     {"diameter", JsonLength(2 * f.radius / unit, c.unit)},
                     {"lobes", f.lobes},
                     {"lobeAmplitude", JsonLength(f.lobeAmplitude / unit, c.unit)},
                     {"noise", JsonLength(f.noise / unit, c.unit)}};
}

QString SceneFormText(const ReportContext& c, const sim::Feature& f) {
  if (f.lobes > 0 && f.lobeAmplitude > 0)
    return QString("form %1 lobes of %2").arg(f.lobes).arg(c.Len(f.lobeAmplitude / c.unitLength, 1));
  return "no form error";
}

QString RunText(const ReportContext& c) { return QString("%1  %2").arg(c.className, c.instruction); }

// With decimals 4 this gives 10^-3 = 0.001, ten times the last printed decimal 0.0001.
double PlotLeast(const ReportContext& c) { return std::pow(10.0, -(c.decimals - 1)); }

QString SecondCurveName(const QString& options) {
  // contains is a case-sensitive substring search, so "SIG P2" anywhere in options counts.
  const bool und = options.contains("UND"), sig = options.contains("SIG");
  if (und && sig) return "outliers rejected and filtered, " + options;
  if (sig) return "outliers rejected, " + options;
  if (und) return "filtered, " + options;
  return "filtered";
}

std::vector<std::size_t> RemovedPointIndices(const ReportContext& c) {
  std::vector<std::size_t> out;
  // Host point numbers are 1-based. Number 1 becomes index 0, and numbers below 1 or above the raw
  // point count are dropped. Duplicates and order are kept.
  for (int j : c.host.removedPoints)
    if (j >= 1 && std::size_t(j) <= c.raw.points.size()) out.push_back(std::size_t(j - 1));
  return out;
}

}  // namespace apps
