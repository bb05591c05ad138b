/*
 * Turns a circle scan instruction and its point files into the report's description, result lines,
 * JSON and polar plot. Measure must run first: it stores the context and fits a least-squares
 * circle in the working plane to the raw points and, when present, to the filtered points. It then
 * picks the scene circle or cylinder nearest the raw centre. ResultLines, Json and PlotData read
 * that stored state back, and each re-reads the instruction to describe the request and to work
 * out which options the scan actually applied.
 */
#include "apps/reports/CircleReport.h"

#include "geometry/ProfileFilter.h"

#include <QJsonArray>
#include <cmath>
#include <string>

#include "apps/cli/CircleOptions.h"
#include "apps/reports/FittedFeature.h"
#include "scan/instructions/CircleInstruction.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace apps {

namespace {

// The circle instruction as the report describes it.
struct CircleRequest {
  bool valid = false;
  bool inner = true;
  QString pacing;
  double increment = 0;
  double centre[3] = {0, 0, 0};
  double diameter = 0;
  double startDeg = 0;
  double sweepDeg = 360;
  QString options;  // "UND 15", "SIG P2" ...
};

// The instruction as the scan reads it, through the circle's unit: one the
// scan refuses (an unknown side among the rest) describes nothing.
CircleRequest ReadCircleRequest(const QString& instruction) {
  // A default request has valid false, so any instruction the parser refuses yields an object that
  // Description and Json skip.
  CircleRequest c;
  const auto parsed = instructions::ReadCircleInstruction(instruction.toStdString());
  if (!parsed) return c;
  // A negative sense marks an inner circle (bore); zero or positive gives a boss.
  c.inner = parsed->sense < 0;
  c.pacing = QString::fromStdString(parsed->pacing);
  c.increment = parsed->increment;
  for (int i = 0; i < 3; ++i) c.centre[i] = parsed->centre[std::size_t(i)];
  // The parser gives a radius and the report works in diameters, so a radius of 12.5 becomes 25.
  c.diameter = 2 * parsed->radius;
  c.startDeg = parsed->startAngle;
  c.sweepDeg = parsed->sweep;
  c.options = ReadCircleOptions(instruction).Summary();
  c.valid = true;
  return c;
}

// What the scan did with its options for the points it collected: the
// options as applied ("UND 15", "UND 50" for a lowered cutoff, "SIG P2"),
// and whether the filtered file is only a copy of the raw one (UND not used,
// no SIG).
struct AppliedOptions {
  QString text;
  bool copy = false;
};
// The point count and the sweep decide whether the UND filter actually ran, so the text can differ
// from the options that were asked for.
AppliedOptions ApplyOptions(const QString& instruction, long points) {
  const CircleOptions o = ReadCircleOptions(instruction);
  const double sweep = CircleSweepDegrees(instruction);
  AppliedOptions a;
  QStringList parts;
  const bool filters = FilterRuns(o, points, sweep);
  if (filters) {
    // The cutoff the filter ran with: the one asked for, or the lowered one
    // the outcome names.
    QString cutoff = o.cutoffText.trimmed();
    const QString outcome = FilterOutcome(o, points, sweep);
    const qsizetype lowered = outcome.indexOf(" was lowered to ");
    // The lowered cutoff follows the 16 characters of " was lowered to " and runs up to the next
    // colon, so "... was lowered to 50: ..." yields "50".
    if (lowered >= 0) cutoff = outcome.mid(lowered + 16).section(':', 0, 0);
    parts << "UND " + cutoff;
  }
  // SIG is listed only when SigmaCodeProblem finds nothing wrong with its code.
  const bool rejects = o.sig && SigmaCodeProblem(o.sigCode).isEmpty();
  if (rejects) parts << "SIG " + o.sigCode.trimmed();
  a.text = parts.join(", ");
  // A copy means UND was requested but did not run and no SIG rejection touched the points, so the
  // filtered file holds the raw points unchanged.
  a.copy = o.und && !filters && !o.sig;
  return a;
}

}  // namespace

// Each sample is the point's angle about the centre and its distance from the centre minus radius;
// with centre (0,0) and radius 5, the point (3,4) gives about 0.93 rad and deviation 0.
std::vector<PolarSample> PolarDeviations(const std::vector<Point3>& points, int axis1, int axis2,
                                         const double centre[2], double radius) {
  std::vector<PolarSample> samples;
  samples.reserve(points.size());
  for (const Point3& p : points) {
    const double du = p[std::size_t(axis1)] - centre[0], dv = p[std::size_t(axis2)] - centre[1];
    samples.push_back({std::atan2(dv, du), std::hypot(du, dv) - radius});
  }
  return samples;
}

QString CircleReport::Description(const ReportContext& c) const {
  const CircleRequest r = ReadCircleRequest(c.instruction);
  // Only PA (angular) and PS (length) pacing are described; any other pacing, or a refused
  // instruction, gives an empty description.
  if (!r.valid || (r.pacing != "PA" && r.pacing != "PS")) return {};
  // The first arg call fills %1 to %7, and each later single arg fills the lowest placeholder
  // still left, so the sweep text lands in %8, the pacing in %9 and so on.
  return QString("%1 of diameter %2 %3 at X %4 Y %5 Z %6 in the %7 plane, %8, %9%10%11")
      .arg(r.inner ? "bore" : "boss", c.Len(r.diameter), c.unit, c.Len(r.centre[0]), c.Len(r.centre[1]),
           c.Len(r.centre[2]), c.PlaneName())
      .arg(r.sweepDeg >= 360 ? QString("full circle from %1 deg").arg(r.startDeg)
                             : QString("%1 deg from %2 deg").arg(r.sweepDeg).arg(r.startDeg))
      .arg(r.pacing == "PA" ? QString("every %1 deg").arg(std::abs(r.increment))
                            : QString("every %1 %2").arg(std::abs(r.increment)).arg(c.unit))
      .arg(r.increment < 0 ? " (clockwise)" : "")
      .arg(r.options.isEmpty() ? QString() : ", " + r.options);
}

void CircleReport::Measure(const ReportContext& c) {
  context_ = c;
  // Without raw points the method stops here, and measured_ false makes ResultLines return nothing
  // and Json report an error.
  measured_ = c.HaveRaw();
  if (!measured_) return;
  const int a1 = c.axes[0], a2 = c.axes[1];
  // Both files are fitted in the plane of the first two context axes, so their centres and radii
  // compare directly; the scene search below runs only around a successful raw fit, whose centre
  // is the search point.
  raw_ = {c.raw.points.size(), Fits::FitCircleInPlane(ToVectors(c.raw.points), a1, a2)};
  if (c.HaveFiltered())
    filtered_ = Measured{c.filtered.points.size(), Fits::FitCircleInPlane(ToVectors(c.filtered.points), a1, a2)};
  // A bore is compared with the scene's circles and cylinders alike.
  if (raw_.fit.ok)
    scene_ = NearestSceneFeature(c, raw_.fit.centre, {sim::Feature::Kind::Circle, sim::Feature::Kind::Cylinder});
}

QString CircleReport::Line(const char* what, const Measured& m) const {
  const ReportContext& c = context_;
  // A failed fit gets FitErrorLine's text instead of figures.
  if (!m.fit.ok) return FitErrorLine(what, kCircleFit, m.points, m.fit);
  const int a1 = c.axes[0], a2 = c.axes[1], an = c.axes[2];
  // Off line the points are the nominal ones the scan posts: their circle is
  // the nominal circle, and they have no form to speak of.
  const QString form = "roundness " + c.FormFigure(m.fit.Form());
  // The centre is given on the two plane axes and on the third context axis; the width -8
  // left-aligns the label in eight characters.
  return QString("%1 centre %2 %3  %4 %5  %6 %7   diameter %8   %9")
      .arg(what, -8)
      .arg(c.AxisName(a1), c.Len(m.fit.centre[a1]), c.AxisName(a2), c.Len(m.fit.centre[a2]), c.AxisName(an),
           c.Len(m.fit.centre[an]), c.Len(2 * m.fit.radius), form);
}

QStringList CircleReport::ResultLines() const {
  if (!measured_) return {};
  const ReportContext& c = context_;
  QStringList lines;
  lines << QString("least-squares circle in the %1 plane (%2):").arg(c.PlaneName(), c.unit);
  lines << Line("raw", raw_);
  if (filtered_) {
    const AppliedOptions applied = ApplyOptions(c.instruction, long(c.raw.points.size()));
    lines << Line(applied.copy ? "copy" : "filtered", *filtered_);
    if (applied.copy) lines << "(the filtered file is a copy of the raw points: the filter did not run)";
  }
  if (scene_ != nullptr) {
    const sim::Feature& f = *scene_;
    // Scene lengths are divided by unitLength to show them in the report's unit, like the fitted
    // figures.
    const double unit = c.unitLength;
    const int a1 = c.axes[0], a2 = c.axes[1];
    lines << QString("scene    %1: centre %2 %3  %4 %5   diameter %6   %7, noise %8")
                 .arg(f.name, c.AxisName(a1), c.Len(f.centre[a1] / unit), c.AxisName(a2), c.Len(f.centre[a2] / unit),
                      c.Len(2 * f.radius / unit), SceneFormText(c, f), c.Len(f.noise / unit, 1));
  }
  return lines;
}

QJsonObject CircleReport::JsonOf(const Measured& m) const {
  QJsonObject o = RoundFitJson(context_, kCircleFit, m.points, m.fit, "roundness");
  // Offline the fitted points are the nominal ones, so roundness and sigma are dropped and the
  // object is flagged nominalPoints; a failed fit is left as RoundFitJson built it.
  if (!context_.scene.online && m.fit.ok) {
    // Nominal points: their spread is no roundness.
    o.remove("roundness");
    o.remove("sigma");
    o["nominalPoints"] = true;
  }
  return o;
}

QJsonObject CircleReport::Json() const {
  const ReportContext& c = context_;
  QJsonObject o{{"kind", "circle"}, {"workingPlane", c.PlaneName()}};
  const CircleRequest r = ReadCircleRequest(c.instruction);
  if (r.valid) {
    QJsonObject nominal{{"side", r.inner ? "INT" : "EXT"},
                        {"centre", JsonPoint(Fits::Vec3(r.centre[0], r.centre[1], r.centre[2]), c.unit)},
                        {"diameter", JsonLength(r.diameter, c.unit)},
                        {"startAngle", JsonAngle(r.startDeg)},
                        {"sweep", JsonAngle(r.sweepDeg)},
                        {"pacing", r.pacing}};
    // The increment is an angle for PA pacing and a length in the report unit for PS.
    if (r.pacing == "PA") nominal["increment"] = JsonAngle(r.increment);
    if (r.pacing == "PS") nominal["increment"] = JsonLength(r.increment, c.unit);
    if (!r.options.isEmpty()) nominal["options"] = r.options;
    o["nominal"] = nominal;
  }
  if (!measured_) {
    o["error"] = "the scan left no points";
    return o;
  }
  const AppliedOptions applied = ApplyOptions(c.instruction, long(c.raw.points.size()));
  o["applied"] = applied.text;
  o["raw"] = JsonOf(raw_);
  if (filtered_) {
    QJsonObject f = JsonOf(*filtered_);
    if (applied.copy) f["copyOfRaw"] = true;
    o["filtered"] = f;
  }
  if (scene_ != nullptr) o["scene"] = SceneRoundJson(c, *scene_);
  return o;
}

PolarPlotData CircleReport::PlotData() const {
  const ReportContext& c = context_;
  const int a1 = c.axes[0], a2 = c.axes[1];
  // The raw fit's centre and radius are the one reference for both curves, so raw and filtered
  // deviations are measured from the same circle.
  const double centre[2] = {raw_.fit.centre[a1], raw_.fit.centre[a2]};
  const CircleRequest r = ReadCircleRequest(c.instruction);
  const QString feature = r.valid ? (r.inner ? "bore" : "boss") : "circle";
  PolarPlotData plot;
  PolarStyle& s = plot.style;
  s.title = c.scene.online ? QString("Roundness of the %1, least-squares circle in the %2 plane").arg(feature, c.PlaneName())
                           : QString("Nominal points of the %1 (offline: nothing measured, no form)").arg(feature);
  s.run = RunText(c);
  s.unit = c.unit;
  s.radius = raw_.fit.radius;
  s.least = PlotLeast(c);
  const AppliedOptions applied = ApplyOptions(c.instruction, long(c.raw.points.size()));
  s.filteredName = applied.copy ? QString("copy of the raw points (the filter did not run)") : SecondCurveName(applied.text);
  plot.axisNames[0] = c.AxisName(a1);
  plot.axisNames[1] = c.AxisName(a2);
  plot.raw = PolarDeviations(c.raw.points, a1, a2, centre, raw_.fit.radius);
  if (filtered_) plot.filtered = PolarDeviations(c.filtered.points, a1, a2, centre, raw_.fit.radius);
  // Rejected samples are taken from plot.raw at the indices RemovedPointIndices returns, so each
  // index is a position in the raw point list.
  for (std::size_t i : RemovedPointIndices(c)) plot.rejected.push_back(plot.raw[i]);
  s.notes << QString("least-squares circle of the raw points: centre %1 %2 %3, %4 %5 %3; diameter %6 %3")
                 .arg(c.AxisName(a1), c.Len(centre[0]), c.unit, c.AxisName(a2), c.Len(centre[1]),
                      c.Len(2 * raw_.fit.radius));
  // Offline the plot keeps only the circle note; roundness, rejections and harmonics are left out.
  if (!c.scene.online) return plot;
  s.notes << QString("roundness raw %1 %2 (%3 points)").arg(c.Len(raw_.fit.Form(), 1), c.unit).arg(raw_.fit.count);
  // The filtered label is the part of filteredName before the first comma.
  if (filtered_ && filtered_->fit.ok)
    s.notes << QString("roundness %1 %2 %3 (%4 points)")
                   .arg(applied.copy ? QString("of the copy") : s.filteredName.section(',', 0, 0),
                        c.Len(filtered_->fit.Form(), 1), c.unit)
                   .arg(filtered_->fit.count);
  if (!plot.rejected.empty()) s.notes << QString("%1 points rejected as outliers, marked").arg(plot.rejected.size());
  // The harmonic spectrum of a closed profile (undulations per revolution).
  const ProfileFilter::ClosedProfile profile =
      ProfileFilter::RadialProfile(ToVectors(c.raw.points), a1, a2, raw_.fit.centre, raw_.fit.radius);
  // Harmonics, requested with 50, are added only when IsClosed accepts the radial profile about
  // the raw circle.
  if (ProfileFilter::IsClosed(profile))
    for (const ProfileFilter::Harmonic& h : ProfileFilter::Harmonics(profile, 50)) plot.harmonics.push_back(h.amplitude);
  return plot;
}

QString CircleReport::WritePlot(const QString& path) const {
  // PlotData needs a successful raw fit, and this check keeps it from running on a missing or
  // failed measurement.
  if (!measured_ || !raw_.fit.ok) return "no polar plot: the scan left no circle to plot";
  return WritePolarPlot(path, PlotData());
}

std::unique_ptr<FeatureReport> MakeCircleReport() { return std::make_unique<CircleReport>(); }

}  // namespace apps
