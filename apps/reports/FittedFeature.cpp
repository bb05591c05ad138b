#include "apps/reports/FittedFeature.h"

#include <algorithm>

namespace apps {

const sim::Feature* NearestSceneFeature(const ReportContext& c, const Fits::Vec3& point,
                                        std::initializer_list<sim::Feature::Kind> kinds) {
  const sim::Feature* best = nullptr;
  double bestDistance = 0;
  for (const sim::Feature& f : c.scene.features) {
    if (std::find(kinds.begin(), kinds.end(), f.kind) == kinds.end()) continue;
    const double d = (f.centre / c.unitLength - point).norm();
    if (best == nullptr || d < bestDistance) {
      best = &f;
      bestDistance = d;
    }
  }
  return best;
}

QString FitError(const FitKind& kind, std::size_t points, const Fits::FitResult& fit) {
  if (points < kind.fewestPoints) return QString("too few points for a %1").arg(kind.name);
  return QString::fromStdString(fit.error);
}

QString FitErrorLine(const char* what, const FitKind& kind, std::size_t points, const Fits::FitResult& fit) {
  if (points < kind.fewestPoints) return QString("%1: too few points for a %2").arg(what, kind.name);
  return QString("%1: no %2: %3").arg(what, kind.name, QString::fromStdString(fit.error));
}

QJsonObject RoundFitJson(const ReportContext& c, const FitKind& kind, std::size_t points, const Fits::FitResult& fit,
                         const char* formName) {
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

}  // namespace apps
