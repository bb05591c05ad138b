/*
 * Reads a ScanSphere instruction and fits least-squares spheres to the raw and, when present,
 * filtered points. It sorts the points into rows by their nearest meridian plane and reports
 * centre, diameter, overall form and per-row form as text, JSON and a stacked polar plot. Measure
 * must run first: it stores the context, request, fits and nearest scene sphere that ResultLines,
 * Json, PlotData and WritePlot read. RowStartLongitudes gives each row's start direction,
 * RowSamples assigns each point a row and a polar sample, and MeasureFile folds those samples into
 * each row's deviation band.
 */
#include "apps/reports/SphereReport.h"

#include <Eigen/Geometry>
#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <string>

#include "apps/plots/PlotDrawing.h"
#include "apps/reports/FittedFeature.h"
#include "geometry/ScanMath.h"
#include "scan/instructions/SphereInstruction.h"
#include "support/TextRules.h"

namespace apps {

namespace {

using ScanMath::kDegToRad;
// Within this fraction of the radius from the axis (about a degree from the
// pole) a point lies in every row's plane.
constexpr double kNearPole = 0.02;

// A length as the report prints it; one that rounds to zero has no sign, so
// a centre on a machine axis does not read "-0.0000".
QString Length(const ReportContext& c, double x, int extra = 0) {
  // half is half of the last printed digit. With 4 decimals it is 0.00005, so x = -0.00003 prints
  // as 0.0000; extra adds digits and shrinks half to match.
  const double half = 0.5 * std::pow(10.0, -(c.decimals + extra));
  return c.Len(std::fabs(x) < half ? 0.0 : x, extra);
}

}  // namespace

SphereRequest ReadSphereInstruction(const QString& instruction) {
  // The instruction as the scan reads it, through its unit; valid only for
  // one the scan goes on with after its save (rows, a start height inside the
  // radius) and whose axis has a direction.
  SphereRequest r;
  const auto parsed = instructions::ReadSphereInstruction(instruction.toStdString());
  // If the text cannot be parsed, the default request is returned, with valid false.
  if (!parsed) return r;
  // A negative sense marks the request as inner, and the text calls it a spherical cavity.
  r.inner = parsed->sense < 0;
  r.spacing = parsed->spacing;
  r.rows = parsed->rows;
  r.centre = Fits::Vec3(parsed->centre[0], parsed->centre[1], parsed->centre[2]);
  r.axis = Fits::Vec3(parsed->axis[0], parsed->axis[1], parsed->axis[2]);
  // The parser gives a radius; the request keeps the diameter.
  r.diameter = 2 * parsed->radius;
  r.startHeight = parsed->startHeight;
  // The filter text is the break frequency's text, trimmed, after "UND ", e.g. "UND 15".
  if (parsed->filter) r.filter = "UND " + QString::fromStdString(parsed->breakFrequencyText).trimmed();
  // A request needs at least one row, a non-zero axis, and a start height strictly inside the
  // radius, so asin in Description stays defined. Diameter 20 with start height 10 is refused.
  r.valid = r.rows >= 1 && r.axis.norm() > 0 && std::fabs(r.startHeight) < r.diameter / 2;
  return r;
}

std::vector<double> RowStartLongitudes(int rows) {
  std::vector<double> starts;
  // Each row starts 180/rows degrees past the far end (start + 180) of the row before it. For rows
  // = 2: end = -90, so the starts are 0, then (180 + 90) % 360 = 270. For rows = 3 the starts are
  // 0, 240, 120.
  double end = -180.0 / rows;
  for (int i = 0; i < rows; ++i) {
    const long start = support::ToLong(end + 180.0 / rows) % 360;
    end = static_cast<double>(support::ToLong(start + 180.0) % 360);
    starts.push_back(static_cast<double>(start));
  }
  return starts;
}

std::vector<RowSample> RowSamples(const std::vector<Point3>& points, const SphereRequest& r, const Fits::Vec3& centre,
                                  double radius) {
  // Each row's start direction combines the frame's first two columns at the row's longitude.
  const Eigen::Matrix3d frame = Fits::AxisFrameOf(r.axis);
  std::vector<Fits::Vec3> starts;
  // max(rows, 1) keeps at least one row; MeasureFile and PlotData use the same count, so s.row
  // always indexes their vectors.
  for (const double lon : RowStartLongitudes(std::max(r.rows, 1)))
    starts.push_back(std::cos(lon * kDegToRad) * frame.col(0) + std::sin(lon * kDegToRad) * frame.col(1));
  std::vector<RowSample> samples;
  samples.reserve(points.size());
  for (const Point3& p : points) {
    const Fits::Vec3 w = Fits::Vec3(p[0], p[1], p[2]) - centre;
    // The row whose meridian plane the point lies nearest to. Every row's
    // plane holds the pole: a point next to it stays in the row of the point
    // before it, the row the scan was running.
    RowSample s;
    double least = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      // The distance from the plane holding the axis and the start direction is the component of w
      // along axis × start. That plane holds both the start side and the far side of the row.
      const double off = std::fabs(w.dot(r.axis.cross(starts[k])));
      // k == 0 seeds the minimum; on a tie the lower row is kept.
      if (k == 0 || off < least) {
        least = off;
        s.row = int(k);
      }
    }
    const double fromAxis = (w - w.dot(r.axis) * r.axis).norm();
    // The first point has no predecessor, so it keeps its nearest plane even next to the pole.
    if (!samples.empty() && fromAxis < kNearPole * radius) s.row = samples.back().row;
    const Fits::Vec3& start = starts[std::size_t(s.row)];
    // The angle is taken in the row's plane from the start direction towards the axis: 0 at the
    // start side, π/2 at the pole, about π at the far side. The deviation is the distance from the
    // centre minus the radius, positive outside the sphere.
    s.sample = {std::atan2(w.dot(r.axis), w.dot(start)), w.norm() - radius};
    samples.push_back(s);
  }
  return samples;
}

QString SphereReport::Description(const ReportContext& c) const {
  const SphereRequest r = ReadSphereInstruction(c.instruction);
  if (!r.valid) return {};
  // Diameter 20 with start height 5 gives asin(5/10) = 30 degrees; valid keeps the ratio inside
  // (-1, 1).
  const double latitude = std::asin(r.startHeight / (r.diameter / 2)) / kDegToRad;
  return QString("%1 of diameter %2 %3 at X %4 Y %5 Z %6, axis %7, %8 rows from height %9 %3 (latitude %10 deg), "
                 "every %11 %3%12")
      .arg(r.inner ? "spherical cavity" : "ball", c.Len(r.diameter), c.unit, c.Len(r.centre.x()), c.Len(r.centre.y()),
           c.Len(r.centre.z()), DirectionText(r.axis))
      .arg(r.rows)
      .arg(c.Len(r.startHeight))
      .arg(plot::Fixed(latitude, 2))
      .arg(r.spacing)
      .arg(r.filter.isEmpty() ? QString() : ", " + r.filter);
}

SphereReport::Measured SphereReport::MeasureFile(const PointFile& file) const {
  Measured m;
  m.points = file.points.size();
  m.fit = Fits::FitSphere(ToVectors(file.points));
  // When the fit fails, rows stays empty, and LinesOf and JsonOf print the fit error instead.
  if (!m.fit.ok) return m;
  m.rows.resize(std::size_t(std::max(request_.rows, 1)));
  for (const RowSample& s : RowSamples(file.points, request_, m.fit.centre, m.fit.radius)) {
    Row& row = m.rows[std::size_t(s.row)];
    // A row's first point seeds both its minimum and its maximum; a row with no points keeps 0
    // points and a 0 to 0 band.
    row.minDeviation = row.points == 0 ? s.sample.deviation : std::min(row.minDeviation, s.sample.deviation);
    row.maxDeviation = row.points == 0 ? s.sample.deviation : std::max(row.maxDeviation, s.sample.deviation);
    ++row.points;
  }
  return m;
}

void SphereReport::Measure(const ReportContext& c) {
  context_ = c;
  request_ = ReadSphereInstruction(c.instruction);
  // With no raw points or an invalid instruction, nothing is measured, and ResultLines returns no
  // lines.
  measured_ = c.HaveRaw() && request_.valid;
  if (!measured_) return;
  raw_ = MeasureFile(c.raw);
  if (c.HaveFiltered()) filtered_ = MeasureFile(c.filtered);
  // The scene sphere is looked up nearest the fitted centre, or nearest the nominal centre when
  // the fit failed.
  scene_ = NearestSceneFeature(c, raw_.fit.ok ? raw_.fit.centre : request_.centre, {sim::Feature::Kind::Sphere});
}

QStringList SphereReport::LinesOf(const char* what, const Measured& m) const {
  const ReportContext& c = context_;
  if (!m.fit.ok) return {FitErrorLine(what, kSphereFit, m.points, m.fit)};
  QStringList lines;
  // arg(what, -8) left-aligns the label in 8 characters, so the raw and filtered lines line up.
  lines << QString("%1 centre X %2  Y %3  Z %4   diameter %5   form %6   %7 points")
               .arg(what, -8)
               .arg(Length(c, m.fit.centre.x()), Length(c, m.fit.centre.y()), Length(c, m.fit.centre.z()),
                    c.Len(2 * m.fit.radius), c.FormFigure(m.fit.Form()))
               .arg(m.points);
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    const Row& row = m.rows[k];
    // Rows are numbered from 1; each row's form is its deviation band, maximum minus minimum.
    lines << QString("  row %1  %2 points   form %3")
                 .arg(k + 1)
                 .arg(row.points, 6)
                 .arg(c.FormFigure(row.maxDeviation - row.minDeviation));
  }
  return lines;
}

QStringList SphereReport::ResultLines() const {
  if (!measured_) return {};
  const ReportContext& c = context_;
  QStringList lines;
  lines << QString("least-squares sphere (%1):").arg(c.unit);
  lines << LinesOf("raw", raw_);
  if (filtered_) lines << LinesOf("filtered", *filtered_);
  if (scene_ != nullptr) {
    const sim::Feature& f = *scene_;
    const double unit = c.unitLength;
    // Scene lengths are divided by c.unitLength before printing; the fitted ones are printed as
    // they are.
    lines << QString("scene    %1: centre X %2  Y %3  Z %4   diameter %5   %6, noise %7")
                 .arg(f.name, c.Len(f.centre.x() / unit), c.Len(f.centre.y() / unit), c.Len(f.centre.z() / unit),
                      c.Len(2 * f.radius / unit), SceneFormText(c, f), c.Len(f.noise / unit, 1));
  }
  return lines;
}

QJsonObject SphereReport::JsonOf(const Measured& m) const {
  QJsonObject o = RoundFitJson(context_, kSphereFit, m.points, m.fit, "form");
  if (!m.fit.ok) return o;
  const QString& u = context_.unit;
  QJsonArray rows;
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    const Row& row = m.rows[k];
    QJsonObject r{{"row", int(k + 1)}, {"points", qint64(row.points)}};
    if (row.points > 0) {
      r["form"] = JsonLength(row.maxDeviation - row.minDeviation, u);
      r["minDeviation"] = JsonLength(row.minDeviation, u);
      r["maxDeviation"] = JsonLength(row.maxDeviation, u);
    }
    rows.append(r);
  }
  o["rows"] = rows;
  return o;
}

QJsonObject SphereReport::Json() const {
  const ReportContext& c = context_;
  QJsonObject o{{"kind", "sphere"}};
  // The nominal is read again from the stored instruction and written whenever it is valid, even
  // when no points were measured.
  const SphereRequest r = ReadSphereInstruction(c.instruction);
  if (r.valid) {
    QJsonObject nominal{{"side", r.inner ? "INT" : "EXT"},
                        {"centre", JsonPoint(r.centre, c.unit)},
                        {"axis", JsonDirection(r.axis)},
                        {"diameter", JsonLength(r.diameter, c.unit)},
                        {"rows", r.rows},
                        {"startHeight", JsonLength(r.startHeight, c.unit)},
                        {"spacing", JsonLength(r.spacing, c.unit)}};
    if (!r.filter.isEmpty()) nominal["filter"] = r.filter;
    o["nominal"] = nominal;
  }
  // When AddMeasuredJson returns false, the scene object is left out.
  if (!AddMeasuredJson(o, measured_, r.valid, raw_, filtered_, [this](const Measured& m) { return JsonOf(m); })) {
    return o;
  }
  if (scene_ != nullptr) {
    QJsonObject scene = SceneRoundJson(c, *scene_);
    scene["side"] = scene_->inner ? "INT" : "EXT";
    o["scene"] = scene;
  }
  return o;
}

StackedPolarPlotData SphereReport::PlotData() const {
  const ReportContext& c = context_;
  StackedPolarPlotData plot;
  PolarStyle& s = plot.style;
  const QString feature = request_.inner ? "spherical cavity" : "ball";
  s.title = QString("Form of the %1, least-squares sphere: one meridian section per row").arg(feature);
  s.run = RunText(c);
  s.reference = "least-squares sphere";
  s.unit = c.unit;
  // Both curves are sampled about the raw sphere's centre and radius, so they share one reference
  // circle.
  s.radius = raw_.fit.radius;
  s.least = PlotLeast(c);
  s.filteredName = SecondCurveName(request_.filter);
  s.notes << QString("least-squares sphere of the raw points: centre X %1 Y %2 Z %3 %4; diameter %5 %4")
                 .arg(Length(c, raw_.fit.centre.x()), Length(c, raw_.fit.centre.y()), Length(c, raw_.fit.centre.z()),
                      c.unit, c.Len(2 * raw_.fit.radius));
  QString form = QString("form raw %1 %2 (%3 points)").arg(c.Len(raw_.fit.Form(), 1), c.unit).arg(raw_.fit.count);
  if (filtered_ && filtered_->fit.ok)
    form += QString(", filtered %1 %2 (%3 points)").arg(c.Len(filtered_->fit.Form(), 1), c.unit).arg(filtered_->fit.count);
  s.notes << form;
  plot.angleWords = "angle in degrees in each row's plane, from its start side (0) over the pole (90) to the far side (180)";
  // The same longitudes as RowSamples use, so panel k holds row k.
  const std::vector<double> starts = RowStartLongitudes(std::max(request_.rows, 1));
  plot.panels.resize(starts.size());
  for (std::size_t k = 0; k < starts.size(); ++k) {
    PolarPanel& panel = plot.panels[k];
    panel.caption << QString("row %1, from longitude %2 deg").arg(k + 1).arg(starts[k]);
    // A row without points, or one past raw_.rows, is captioned "no points".
    if (k < raw_.rows.size() && raw_.rows[k].points > 0)
      panel.caption << QString("form %1 %2, %3 points")
                           .arg(c.Len(raw_.rows[k].maxDeviation - raw_.rows[k].minDeviation, 1), c.unit)
                           .arg(raw_.rows[k].points);
    else
      panel.caption << "no points";
  }
  // Each point to the panel of its row, both files about the raw sphere.
  // A row runs from about 0 over the pole to about 180 degrees: a point just
  // past the far side stays there, not at -180.
  auto unwrapped = [](PolarSample s) {
    // atan2 returns values in (-π, π], so a point just past the far side would come out near -π.
    // Adding 2π turns -179° into 181°, while -10° near the start side stays.
    if (s.angle < -M_PI / 2) s.angle += 2 * M_PI;
    return s;
  };
  for (const RowSample& r : RowSamples(c.raw.points, request_, raw_.fit.centre, raw_.fit.radius))
    plot.panels[std::size_t(r.row)].raw.push_back(unwrapped(r.sample));
  if (filtered_)
    for (const RowSample& r : RowSamples(c.filtered.points, request_, raw_.fit.centre, raw_.fit.radius))
      plot.panels[std::size_t(r.row)].filtered.push_back(unwrapped(r.sample));
  return plot;
}

QString SphereReport::WritePlot(const QString& path) const {
  // PlotData needs the raw fit's centre and radius, so no plot is written without a successful raw
  // fit.
  if (!measured_ || !raw_.fit.ok) return "no row deviation plot: the scan left no sphere to plot";
  return WriteStackedPolarPlot(path, PlotData());
}

// Each call returns a new SphereReport.
std::unique_ptr<FeatureReport> MakeSphereReport() { return std::make_unique<SphereReport>(); }

}  // namespace apps
