/*
 * Reports cylinder and cone scans, with cone_ choosing the instruction reader, the scene kind and
 * the plot's wording. The instruction is read into a LevelRequest. The raw file, and the filtered
 * file when present, are fitted as a whole; their points are then split into the instruction's
 * levels by height along the fitted axis, and a circle is fitted to each level. Measure must run
 * first: it stores the context, the request, both measurements and the nearest scene feature.
 * ResultLines, Json, PlotData and WritePlot only read what Measure stored.
 */
#include "apps/reports/LevelScanReport.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <string>

#include "apps/reports/FittedFeature.h"
#include "scan/instructions/LevelInstruction.h"

namespace apps {

namespace {

using Fits::AsVec3;

// What the cylinder and the cone share, as their unit read it.
void TakeLevelFields(const instructions::LevelInstruction& l, LevelRequest& r) {
  // A negative sense marks the inner side: a bore or a conical hole.
  r.inner = l.sense < 0;
  r.pacing = QString::fromStdString(l.pacing);
  r.pacingValue = l.pacingValue;
  r.levels = l.levels;
  r.base = AsVec3(l.base);
  r.axis = AsVec3(l.axis);
  r.sweepDeg = l.sweep;
  r.startGiven = l.point.has_value();
  if (l.point) r.start = AsVec3(*l.point);
  // Gives text such as "UND 15"; SecondCurveName later looks for "UND" in it.
  if (l.filter) r.filter = "UND " + QString::fromStdString(l.breakFrequencyText).trimmed();
}

}  // namespace

LevelRequest ReadLevelInstruction(const QString& instruction, bool cone) {
  LevelRequest r;
  const std::string text = instruction.toStdString();
  if (cone) {
    const auto parsed = instructions::ReadConeInstruction(text);
    // A failed parse returns the request as default-constructed.
    if (!parsed) return r;
    TakeLevelFields(*parsed, r);
    // The cone's two section radii are doubled into the diameters at either end.
    r.diameter0 = 2 * parsed->radius0;
    r.diameter1 = 2 * parsed->radius1;
    r.length = parsed->length;
    // A length of 0 between the sections the scan refuses after its save.
    r.valid = r.length != 0;
  } else {
    const auto parsed = instructions::ReadCylinderInstruction(text);
    if (!parsed) return r;
    TakeLevelFields(*parsed, r);
    // A cylinder has one radius, so both diameters are equal.
    r.diameter0 = r.diameter1 = 2 * parsed->radius;
    r.length = parsed->length;
    // A pacing other than PA or PS the scan refuses after its save.
    r.valid = r.pacing == "PA" || r.pacing == "PS";
  }
  return r;
}

QString LevelScanReport::Description(const ReportContext& c) const {
  const LevelRequest r = ReadLevelInstruction(c.instruction, cone_);
  if (!r.valid) return {};
  // A sweep of 360 or more prints as a full circle. Otherwise it is given about the start point's
  // direction when one was given.
  const QString sweep = r.sweepDeg >= 360 ? QString("full circle")
                        : r.startGiven  ? QString("%1 deg about the direction of X %2 Y %3 Z %4")
                                             .arg(r.sweepDeg)
                                             .arg(Len(c, r.start.x()), Len(c, r.start.y()), Len(c, r.start.z()))
                                        : QString("%1 deg").arg(r.sweepDeg);
  // %10 is the pacing: degrees for PA, the length unit otherwise, with any sign dropped by abs.
  // %11 is the filter, with a leading comma, or nothing.
  return QString("%1, base X %2 Y %3 Z %4, axis %5, length %6 %7, %8 levels, %9, %10%11")
      .arg(Shape(r, c), Len(c, r.base.x()), Len(c, r.base.y()), Len(c, r.base.z()), Direction(r.axis), Len(c, r.length),
           c.unit)
      .arg(r.levels)
      .arg(sweep,
           r.pacing == "PA" ? QString("every %1 deg").arg(std::abs(r.pacingValue))
                            : QString("every %1 %2").arg(std::abs(r.pacingValue)).arg(c.unit),
           r.filter.isEmpty() ? QString() : ", " + r.filter);
}

QString LevelScanReport::Len(const ReportContext& c, double x, int extra) {
  // A figure that rounds to zero is printed without a sign: a level at the
  // base is at height 0, whichever side of it the fit put its points.
  const double half = 0.5 * std::pow(10.0, -(c.decimals + extra));
  return c.Len(std::fabs(x) < half ? 0.0 : x, extra);
}

double LevelScanReport::DiameterAt(const Fits::FitResult& fit, double height) const {
  // z is the height of the given level measured from the fit's centre along its axis. With radius
  // 10, slope 0.05 and z 4, the diameter is 2 × 10.2 = 20.4.
  const double z = (request_.base - fit.centre).dot(fit.axis) + height;
  return 2 * (fit.radius + fit.slope * z);
}

QString LevelScanReport::Direction(const Fits::Vec3& d) const { return DirectionText(d); }

QString LevelScanReport::Form(const sim::Feature& f) const {
  const ReportContext& c = context_;
  const QString form = f.lobes > 0 && f.lobeAmplitude > 0
                           ? QString("form %1 lobes of %2").arg(f.lobes).arg(Len(f.lobeAmplitude / c.unitLength, 1))
                           : QString("no form error");
  return QString("%1, noise %2").arg(form, Len(f.noise / c.unitLength, 1));
}

LevelScanReport::Measured LevelScanReport::MeasureFile(const PointFile& file) const {
  Measured m;
  m.points = file.points.size();
  const std::vector<Fits::Vec3> points = ToVectors(file.points);
  // The instruction's axis starts the fit (an axis of no length the fit refuses).
  m.fit = Fit(points, request_.axis);
  if (!m.fit.ok) return m;
  // At least one level is used. Length 20 over 5 levels gives a step of 5; a single level has step
  // 0 and takes every point.
  const int n = std::max(request_.levels, 1);
  const double step = n > 1 ? request_.length / (n - 1) : 0.0;
  m.levels.resize(std::size_t(n));
  std::vector<double> heightSum(std::size_t(n), 0.0);
  for (const Fits::Vec3& p : points) {
    const double h = (p - request_.base).dot(m.fit.axis);
    // Each point goes to the nearest level. With step 5, h = 7.4 gives 1.48, which rounds to level
    // 1. Clamping puts points beyond either end into the end levels.
    int k = step != 0 ? int(std::lround(h / step)) : 0;
    k = std::clamp(k, 0, n - 1);
    m.levels[std::size_t(k)].points.push_back(p);
    heightSum[std::size_t(k)] += h;
  }
  for (int k = 0; k < n; ++k) {
    Level& level = m.levels[std::size_t(k)];
    level.index = k;
    // A level's height is the mean height of its points. An empty level takes its nominal height k
    // × step.
    level.height = level.points.empty() ? k * step : heightSum[std::size_t(k)] / double(level.points.size());
    // Every level's circle is fitted about the whole file's axis, so all levels share one
    // direction.
    level.circle = Fits::FitCircleAboutAxis(level.points, m.fit.axis);
  }
  return m;
}

void LevelScanReport::Measure(const ReportContext& c) {
  // The order matters: MeasureFile reads request_, and SceneFeature reads raw_.fit.
  context_ = c;
  request_ = ReadLevelInstruction(c.instruction, cone_);
  measured_ = c.HaveRaw() && request_.valid;
  if (!measured_) return;
  raw_ = MeasureFile(c.raw);
  if (c.HaveFiltered()) filtered_ = MeasureFile(c.filtered);
  scene_ = SceneFeature();
}

const sim::Feature* LevelScanReport::SceneFeature() const {
  const sim::Feature::Kind kind = cone_ ? sim::Feature::Kind::Cone : sim::Feature::Kind::Cylinder;
  // The search starts from the raw fit's centre, or from the instruction's base when the fit
  // failed.
  const Fits::Vec3 near = raw_.fit.ok ? raw_.fit.centre : request_.base;
  const sim::Feature* best = nullptr;
  double bestDistance = 0;
  for (const sim::Feature& f : context_.scene.features) {
    if (f.kind != kind) continue;
    // The distance from the feature's axis segment.
    const Fits::Vec3 base = f.centre / context_.unitLength;
    // along is clamped to [0, length], so the distance is taken from the axis segment. A point
    // beyond the far end is measured from that end.
    const double along = std::clamp((near - base).dot(f.axis), 0.0, f.length / context_.unitLength);
    const double d = (near - (base + along * f.axis)).norm();
    if (best == nullptr || d < bestDistance) {
      best = &f;
      bestDistance = d;
    }
  }
  return best;
}

QStringList LevelScanReport::LinesOf(const char* what, const Measured& m) const {
  const ReportContext& c = context_;
  // A failed whole fit gives one line, and no levels are listed.
  if (!m.fit.ok) return {QString("%1: no %2: %3").arg(what, Kind(), QString::fromStdString(m.fit.error))};
  QStringList lines;
  lines << QString("%1 axis X %2  Y %3  Z %4  direction %5   %6")
               .arg(what, -8)
               .arg(Len(m.fit.centre.x()), Len(m.fit.centre.y()), Len(m.fit.centre.z()), Direction(m.fit.axis),
                    Figures(m));
  for (const Level& level : m.levels) {
    // The -12 field width pads the height left-aligned, so the columns line up.
    const QString head = QString("  level %1  height %2").arg(level.index + 1).arg(Len(level.height), -12);
    if (!level.circle.ok)
      lines << QString("%1 no circle: %2").arg(head, QString::fromStdString(level.circle.error));
    else
      lines << QString("%1 diameter %2   roundness %3   %4 points")
                   .arg(head, Len(2 * level.circle.radius), c.FormFigure(level.circle.Form()))
                   .arg(level.points.size());
  }
  return lines;
}

QStringList LevelScanReport::ResultLines() const {
  if (!measured_) return {};
  const ReportContext& c = context_;
  QStringList lines;
  lines << QString("least-squares %1 (%2):").arg(Kind(), c.unit);
  lines << LinesOf("raw", raw_);
  // filtered_ is set only when Measure found a filtered file.
  if (filtered_) lines << LinesOf("filtered", *filtered_);
  if (scene_ != nullptr) {
    const sim::Feature& f = *scene_;
    const Fits::Vec3 base = f.centre / c.unitLength;
    lines << QString("scene    %1: base X %2  Y %3  Z %4  direction %5   %6   %7")
                 .arg(f.name, Len(base.x()), Len(base.y()), Len(base.z()), Direction(f.axis), SceneFigures(f),
                      Form(f));
  }
  return lines;
}

QJsonObject LevelScanReport::JsonOf(const Measured& m) const {
  const QString& u = context_.unit;
  QJsonObject o{{"points", qint64(m.points)}};
  if (!m.fit.ok) {
    o["error"] = QString::fromStdString(m.fit.error);
    return o;
  }
  o["axis"] = QJsonObject{{"point", JsonPoint(m.fit.centre, u)}, {"direction", JsonDirection(m.fit.axis)}};
  AddFigures(m, o);
  o["sigma"] = JsonLength(m.fit.sigma, u);
  QJsonArray levels;
  for (const Level& level : m.levels) {
    QJsonObject l{{"level", level.index + 1},
                  {"points", qint64(level.points.size())},
                  {"height", JsonLength(level.height, u)}};
    if (level.circle.ok) {
      l["centre"] = JsonPoint(level.circle.centre, u);
      l["diameter"] = JsonLength(2 * level.circle.radius, u);
      l["roundness"] = JsonLength(level.circle.Form(), u);
    } else {
      l["error"] = QString::fromStdString(level.circle.error);
    }
    levels.append(l);
  }
  o["levels"] = levels;
  return o;
}

QJsonObject LevelScanReport::Json() const {
  const ReportContext& c = context_;
  QJsonObject o{{"kind", Kind()}};
  // The instruction is read again here, not taken from request_, so "nominal" appears even when
  // Measure stopped early or was not run.
  const LevelRequest r = ReadLevelInstruction(c.instruction, cone_);
  if (r.valid) {
    QJsonObject nominal{{"side", r.inner ? "INT" : "EXT"},
                        {"base", JsonPoint(r.base, c.unit)},
                        {"axis", JsonDirection(r.axis)},
                        {"length", JsonLength(r.length, c.unit)},
                        {"levels", r.levels},
                        {"sweep", JsonAngle(r.sweepDeg)},
                        {"pacing", r.pacing}};
    if (cone_) {
      nominal["diameters"] = QJsonArray{JsonLength(r.diameter0, c.unit), JsonLength(r.diameter1, c.unit)};
    } else {
      nominal["diameter"] = JsonLength(r.diameter0, c.unit);
    }
    // PA increments are angles; any other pacing is a length.
    nominal["increment"] = r.pacing == "PA" ? JsonAngle(r.pacingValue) : JsonLength(r.pacingValue, c.unit);
    if (r.startGiven) nominal["startDirectionPoint"] = JsonPoint(r.start, c.unit);
    if (!r.filter.isEmpty()) nominal["filter"] = r.filter;
    o["nominal"] = nominal;
  }
  // AddMeasuredJson returns false when nothing was measured, and then the scene is omitted.
  if (!AddMeasuredJson(o, measured_, r.valid, raw_, filtered_, [this](const Measured& m) { return JsonOf(m); })) {
    return o;
  }
  if (scene_ != nullptr) {
    const sim::Feature& f = *scene_;
    QJsonObject s{{"name", f.name},
                  {"base", JsonPoint(f.centre / c.unitLength, c.unit)},
                  {"axis", JsonDirection(f.axis)},
                  {"length", JsonLength(f.length / c.unitLength, c.unit)},
                  {"lobes", f.lobes},
                  {"lobeAmplitude", JsonLength(f.lobeAmplitude / c.unitLength, c.unit)},
                  {"noise", JsonLength(f.noise / c.unitLength, c.unit)}};
    AddSceneFigures(f, s);
    o["scene"] = s;
  }
  return o;
}

StackedPolarPlotData LevelScanReport::PlotData() const {
  const ReportContext& c = context_;
  // All angles use the frame of the raw fit's axis, and zero lies along its first column.
  const Eigen::Matrix3d frame = Fits::AxisFrameOf(raw_.fit.axis);
  // Each level's profile about its own raw circle; the filtered points are
  // put into the raw levels by the same height rule.
  auto samplesOf = [&](const std::vector<Fits::Vec3>& points, const Fits::FitResult& circle) {
    std::vector<PolarSample> samples;
    samples.reserve(points.size());
    for (const Fits::Vec3& p : points) {
      const Fits::Vec3 w = p - circle.centre;
      // Removing the component along the axis leaves the radial vector. The deviation is that
      // vector's length minus the level circle's radius, and the angle is measured from frame
      // column 0 toward column 1.
      const Fits::Vec3 across = w - w.dot(raw_.fit.axis) * raw_.fit.axis;
      samples.push_back({std::atan2(across.dot(frame.col(1)), across.dot(frame.col(0))), across.norm() - circle.radius});
    }
    return samples;
  };
  StackedPolarPlotData plot;
  PolarStyle& s = plot.style;
  const QString feature = cone_ ? (request_.inner ? "conical hole" : "external cone") : (request_.inner ? "bore" : "shaft");
  s.title = QString("%1 of the %2, least-squares %3: roundness of each level")
                .arg(cone_ ? "Form" : "Cylindricity", feature, Kind());
  s.run = RunText(c);
  s.reference = "level's least-squares circle";
  s.unit = c.unit;
  // The plot's base radius is the whole raw fit's, not any one level's.
  s.radius = raw_.fit.radius;
  s.least = PlotLeast(c);
  s.filteredName = SecondCurveName(request_.filter);
  s.notes << QString("least-squares %1: axis through X %2 Y %3 Z %4 %5, direction %6")
                 .arg(Kind(), Len(raw_.fit.centre.x()), Len(raw_.fit.centre.y()), Len(raw_.fit.centre.z()), c.unit,
                      Direction(raw_.fit.axis));
  s.notes << "raw: " + Figures(raw_);
  if (filtered_ && filtered_->fit.ok) s.notes << "filtered: " + Figures(*filtered_);
  plot.angleWords = QString("angle in degrees about the fitted axis from its frame's first direction (%1)")
                        .arg(Direction(frame.col(0)));
  for (std::size_t k = 0; k < raw_.levels.size(); ++k) {
    const Level& level = raw_.levels[k];
    PolarPanel panel;
    panel.caption << QString("level %1, height %2 %3").arg(level.index + 1).arg(Len(level.height), c.unit);
    if (!level.circle.ok) {
      panel.caption << "no circle";
      plot.panels.push_back(panel);
      continue;
    }
    panel.caption << QString("roundness %1 %2, %3 points")
                         .arg(Len(level.circle.Form(), 1), c.unit)
                         .arg(level.points.size());
    panel.raw = samplesOf(level.points, level.circle);
    // Filtered level k is drawn against raw level k's circle. Both files use the same level count,
    // and the bounds check guards the index.
    if (filtered_ && filtered_->fit.ok && k < filtered_->levels.size()) {
      // The filtered file's own levels, grouped along its own fitted axis.
      panel.filtered = samplesOf(filtered_->levels[k].points, level.circle);
    }
    plot.panels.push_back(panel);
  }
  return plot;
}

QString LevelScanReport::WritePlot(const QString& path) const {
  // PlotData needs a successful raw fit for its frame and radius, so WritePlot returns this
  // message instead.
  if (!measured_ || !raw_.fit.ok) return QString("no level plot: the scan left no %1 to plot").arg(Kind());
  return WriteStackedPolarPlot(path, PlotData());
}

}  // namespace apps
