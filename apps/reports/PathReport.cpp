/*
 * Holds two reports for path scans. ContourReport picks the scene contour whose outline the raw
 * points lie nearest on average, then records each point's signed distance from it (positive
 * outside), the minimum, the maximum and the index of the largest. SegmentReport summarises the
 * points collected so far: their count, path length, first and last point and bounding box. Each
 * Measure stores the context and values that ResultLines, Json and PlotData then read, so it must
 * run first; the Descriptions read only the instruction.
 */
#include "apps/reports/PathReport.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <string>

#include "apps/reports/FittedFeature.h"
#include "scan/instructions/SegmentInstruction.h"
#include "scan/instructions/UnknownInstruction.h"
#include "sim/PartModel.h"

namespace apps {

namespace {

// The signed distance of (x, y) from a closed outline: positive outside.
double OutlineDistance(const std::vector<Eigen::Vector2d>& outline, double x, double y) {
  // The outline must not be empty, because outline.size() - 1 wraps round for zero vertices; both
  // callers only pass outlines of at least three vertices.
  const Eigen::Vector2d p(x, y);
  double best = 1e300;
  bool inside = false;
  // j trails i and starts at the last vertex, so the edge from the last vertex back to the first
  // closes the outline.
  for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
    const Eigen::Vector2d& a = outline[j];
    const Eigen::Vector2d d = outline[i] - a;
    const double len2 = d.squaredNorm();
    // The projection onto each edge is clamped to its ends, and an edge of zero length measures
    // from its endpoint a.
    const double t = len2 > 0 ? std::clamp((p - a).dot(d) / len2, 0.0, 1.0) : 0.0;
    best = std::min(best, (p - a - t * d).squaredNorm());
    // Even-odd ray cast towards +x: each edge the horizontal through y crosses right of x flips
    // inside. The straddle test also keeps the division's denominator from being zero. For the
    // unit square and (0.5, 0.2), only the right edge is crossed, giving -0.2.
    if ((outline[i].y() > y) != (a.y() > y) &&
        x < (a.x() - outline[i].x()) * (y - outline[i].y()) / (a.y() - outline[i].y()) + outline[i].x()) {
      inside = !inside;
    }
  }
  return inside ? -std::sqrt(best) : std::sqrt(best);
}

// The point p in the frame of feature f (millimetres), scene point in the run's unit.
Eigen::Vector3d InFrame(const sim::Feature& f, const Point3& p, double unitLength) {
  // Run-unit coordinates are scaled into the scene's lengths, then moved to the feature centre and
  // projected onto the columns of its axis frame, so x and y match the outline's coordinates.
  const Eigen::Vector3d q(p[0] * unitLength, p[1] * unitLength, p[2] * unitLength);
  return sim::AxisFrameOf(f.axis).transpose() * (q - f.centre);
}

}  // namespace

// --- Unknown contour ---------------------------------------------------------

QString ContourReport::Description(const ReportContext& c) const {
  // The instruction as the scan reads it, through its unit.
  const auto u = instructions::ReadUnknownInstruction(c.instruction.toStdString());
  // An unreadable instruction gives an empty description; the spacing is shown without its sign.
  if (!u) return {};
  return QString("free contour from X %1 Y %2 Z %3 towards X %4 Y %5 Z %6, tracked %7 in the %8 plane, every %9 %10%11")
      .arg(c.Len(u->start[0]), c.Len(u->start[1]), c.Len(u->start[2]), c.Len(u->end[0]), c.Len(u->end[1]),
           c.Len(u->end[2]), QString::fromStdString(u->direction), c.PlaneName())
      .arg(std::abs(u->spacing))
      .arg(c.unit)
      .arg(u->append ? ", added to the earlier points" : "");
}

void ContourReport::Measure(const ReportContext& c) {
  context_ = c;
  scene_ = nullptr;
  // With no points there is nothing to compare, and scene_ stays null.
  if (!c.HaveRaw() || c.raw.points.empty()) return;
  // The contour whose outline the points lie nearest, by their mean distance.
  double bestMean = 0;
  for (const sim::Feature& f : c.scene.features) {
    // A contour needs at least three vertices to be closed and compared; the others are skipped.
    if (f.kind != sim::Feature::Kind::Contour || f.outline.size() < 3) continue;
    double sum = 0;
    for (const Point3& p : c.raw.points) {
      const Eigen::Vector3d q = InFrame(f, p, c.unitLength);
      sum += std::abs(OutlineDistance(f.outline, q.x(), q.y()));
    }
    const double mean = sum / double(c.raw.points.size());
    // The contour with the smallest mean absolute distance wins, and ties keep the earlier
    // feature.
    if (scene_ == nullptr || mean < bestMean) {
      scene_ = &f;
      bestMean = mean;
    }
  }
  if (scene_ == nullptr) return;
  minDeviation_ = 1e300;
  maxDeviation_ = -1e300;
  // worstAbs starts below any absolute distance, so the first point always sets worst_.
  double worstAbs = -1;
  for (std::size_t i = 0; i < c.raw.points.size(); ++i) {
    const Eigen::Vector3d q = InFrame(*scene_, c.raw.points[i], c.unitLength);
    // Distances come back in scene units and are divided by unitLength into the run's unit.
    const double d = OutlineDistance(scene_->outline, q.x(), q.y()) / c.unitLength;
    minDeviation_ = std::min(minDeviation_, d);
    maxDeviation_ = std::max(maxDeviation_, d);
    if (std::abs(d) > worstAbs) {
      worstAbs = std::abs(d);
      worst_ = i;
    }
  }
}

QStringList ContourReport::ResultLines() const {
  const ReportContext& c = context_;
  if (!c.HaveRaw() || c.raw.points.empty()) return {};
  if (scene_ == nullptr) return {"no contour in the scene to compare the points with"};
  const Point3& w = c.raw.points[worst_];
  // The reported largest deviation keeps its sign, taking whichever extreme is larger in magnitude
  // (-0.03 against 0.02 gives -0.03), and ties go to the maximum.
  const double worst = std::abs(minDeviation_) > std::abs(maxDeviation_) ? minDeviation_ : maxDeviation_;
  return {QString("against the scene's %1 outline in the %2 plane (%3):").arg(scene_->name, c.PlaneName(), c.unit),
          QString("deviation from %1 to %2, largest %3 at X %4 Y %5 Z %6")
              .arg(c.Len(minDeviation_, 1), c.Len(maxDeviation_, 1), c.Len(worst, 1), c.Len(w[0]), c.Len(w[1]),
                   c.Len(w[2]))};
}

QJsonObject ContourReport::Json() const {
  const ReportContext& c = context_;
  QJsonObject o{{"kind", "contour"}, {"workingPlane", c.PlaneName()}};
  if (!c.HaveRaw() || c.raw.points.empty()) {
    o["error"] = "the scan left no points";
    return o;
  }
  // The point count is written before the scene check, so it also appears alongside the no-contour
  // error.
  o["points"] = qint64(c.raw.points.size());
  if (scene_ == nullptr) {
    o["error"] = "no contour in the scene to compare the points with";
    return o;
  }
  const Point3& w = c.raw.points[worst_];
  o["scene"] = QJsonObject{{"name", scene_->name}, {"centre", JsonPoint(scene_->centre / c.unitLength, c.unit)}};
  o["minDeviation"] = JsonLength(minDeviation_, c.unit);
  o["maxDeviation"] = JsonLength(maxDeviation_, c.unit);
  o["largestDeviationAt"] = JsonPoint(Fits::Vec3(w[0], w[1], w[2]), c.unit);
  return o;
}

PathPlotData ContourReport::PlotData() const {
  const ReportContext& c = context_;
  const int a1 = c.axes[0], a2 = c.axes[1];
  PathPlotData plot;
  plot.title = QString("Free contour in the %1 plane%2")
                   .arg(c.PlaneName(), scene_ != nullptr ? ": deviation from the scene's outline" : QString());
  plot.run = RunText(c);
  plot.unit = c.unit;
  plot.axisNames[0] = c.AxisName(a1);
  plot.axisNames[1] = c.AxisName(a2);
  // Each point keeps only its two working-plane coordinates, axes[0] and axes[1].
  for (const Point3& p : c.raw.points) plot.points.emplace_back(p[std::size_t(a1)], p[std::size_t(a2)]);
  plot.notes << QString("%1 points").arg(c.raw.points.size());
  if (scene_ != nullptr) {
    const Eigen::Matrix3d frame = sim::AxisFrameOf(scene_->axis);
    for (const Eigen::Vector2d& o : scene_->outline) {
      // Each outline vertex is placed back in space from the feature's centre and first two frame
      // columns, converted into the run's unit, then cut to the working-plane coordinates.
      const Eigen::Vector3d q = (scene_->centre + frame.col(0) * o.x() + frame.col(1) * o.y()) / c.unitLength;
      plot.outline.emplace_back(q[a1], q[a2]);
    }
    plot.outlineName = QString("the scene's %1 outline").arg(scene_->name);
    const double worst = std::abs(minDeviation_) > std::abs(maxDeviation_) ? minDeviation_ : maxDeviation_;
    plot.marked = worst_;
    plot.least = PlotLeast(c);
    for (const Point3& p : c.raw.points) {
      const Eigen::Vector3d q = InFrame(*scene_, p, c.unitLength);
      // The deviations are worked out again here, point for point the same way as in Measure, so
      // the plot can colour every point.
      plot.deviations.push_back(OutlineDistance(scene_->outline, q.x(), q.y()) / c.unitLength);
    }
    plot.markedText = QString("%1 %2").arg(c.Len(worst, 1), c.unit);
    plot.notes << QString("deviation from the outline from %1 to %2 %3 (positive outside), largest %4 %3")
                      .arg(c.Len(minDeviation_, 1), c.Len(maxDeviation_, 1), c.unit, c.Len(worst, 1));
  }
  return plot;
}

QString ContourReport::WritePlot(const QString& path) const {
  if (!context_.HaveRaw() || context_.raw.points.empty()) return "no contour plot: the scan left no points";
  return WritePathPlot(path, PlotData());
}

// --- Segment path ------------------------------------------------------------

QString SegmentReport::Description(const ReportContext& c) const {
  // The instruction as the scan reads it, through its unit.
  const auto s = instructions::ReadSegmentInstruction(c.instruction.toStdString());
  if (!s) return {};
  // A new-path instruction has no spacing to show and only tells that the collected points are
  // deleted.
  if (s->newPath) return "a new path: the points collected so far are deleted";
  return QString("segment %1, a point every %2 %3")
      .arg(QString::fromStdString(s->moveKeyword))
      .arg(std::abs(s->spacing))
      .arg(c.unit);
}

void SegmentReport::Measure(const ReportContext& c) {
  context_ = c;
  length_ = 0;
  if (!c.HaveRaw() || c.raw.points.empty()) return;
  const auto& pts = c.raw.points;
  // The bounding box starts at the first point, so the empty check above is needed; length_ is
  // reset before any early return.
  low_ = high_ = Fits::Vec3(pts[0][0], pts[0][1], pts[0][2]);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Fits::Vec3 p(pts[i][0], pts[i][1], pts[i][2]);
    low_ = low_.cwiseMin(p);
    high_ = high_.cwiseMax(p);
    // The length adds the straight steps between consecutive points: (0,0,0), (3,4,0), (3,4,2)
    // give 5 + 2 = 7.
    if (i > 0) length_ += (p - Fits::Vec3(pts[i - 1][0], pts[i - 1][1], pts[i - 1][2])).norm();
  }
}

QStringList SegmentReport::ResultLines() const {
  const ReportContext& c = context_;
  if (!c.HaveRaw() || c.raw.points.empty()) return {};
  const auto& pts = c.raw.points;
  // arg(c.unit) fills %1, the point count fills %2, and the two-argument call fills %3 and %4.
  return {QString("the path so far (%1): %2 points over %3 %4").arg(c.unit).arg(pts.size()).arg(c.Len(length_), c.unit),
          QString("from X %1 Y %2 Z %3 to X %4 Y %5 Z %6")
              .arg(c.Len(pts.front()[0]), c.Len(pts.front()[1]), c.Len(pts.front()[2]), c.Len(pts.back()[0]),
                   c.Len(pts.back()[1]), c.Len(pts.back()[2])),
          QString("within X %1 to %2, Y %3 to %4, Z %5 to %6")
              .arg(c.Len(low_.x()), c.Len(high_.x()), c.Len(low_.y()), c.Len(high_.y()), c.Len(low_.z()),
                   c.Len(high_.z()))};
}

QJsonObject SegmentReport::Json() const {
  const ReportContext& c = context_;
  QJsonObject o{{"kind", "segment path"}};
  if (!c.HaveRaw() || c.raw.points.empty()) {
    // An empty path still gives a JSON object, with a point count of 0.
    o["points"] = 0;
    return o;
  }
  const auto& pts = c.raw.points;
  o["points"] = qint64(pts.size());
  o["length"] = JsonLength(length_, c.unit);
  o["first"] = JsonPoint(Fits::Vec3(pts.front()[0], pts.front()[1], pts.front()[2]), c.unit);
  o["last"] = JsonPoint(Fits::Vec3(pts.back()[0], pts.back()[1], pts.back()[2]), c.unit);
  o["low"] = JsonPoint(low_, c.unit);
  o["high"] = JsonPoint(high_, c.unit);
  return o;
}

PathPlotData SegmentReport::PlotData() const {
  const ReportContext& c = context_;
  const int a1 = c.axes[0], a2 = c.axes[1];
  PathPlotData plot;
  plot.title = QString("Segment path in the %1 plane: the points collected so far").arg(c.PlaneName());
  plot.run = RunText(c);
  plot.unit = c.unit;
  plot.axisNames[0] = c.AxisName(a1);
  plot.axisNames[1] = c.AxisName(a2);
  for (const Point3& p : c.raw.points) plot.points.emplace_back(p[std::size_t(a1)], p[std::size_t(a2)]);
  // The note gives the range along the working plane's normal axis (axes[2]), which the plane plot
  // itself cannot show.
  plot.notes << QString("%1 points over %2 %3; %4 from %5 to %6 %3")
                    .arg(c.raw.points.size())
                    .arg(c.Len(length_), c.unit, c.AxisName(c.axes[2]), c.Len(low_[c.axes[2]]), c.Len(high_[c.axes[2]]));
  return plot;
}

QString SegmentReport::WritePlot(const QString& path) const {
  if (!context_.HaveRaw() || context_.raw.points.empty()) return "no path plot: the path holds no points";
  return WritePathPlot(path, PlotData());
}

// Creates the two path reports behind the FeatureReport interface.
std::unique_ptr<FeatureReport> MakeContourReport() { return std::make_unique<ContourReport>(); }
std::unique_ptr<FeatureReport> MakeSegmentReport() { return std::make_unique<SegmentReport>(); }

}  // namespace apps
