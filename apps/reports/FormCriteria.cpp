/*
 * Evaluates a scan's raw points under several form criteria. EvaluateFormCriteria maps the class
 * name to a Kind and, for online runs with at least six raw points, builds a CriteriaEvaluation.
 * The constructor reads the instruction's axis, base, nominal centre and cutoff once. Run then
 * evaluates MZ and LS, plus MI and MC for cylinders and closed circles. It writes one JSON entry
 * and one printed line per criterion into a single FormCriteriaReport. Harmonics, the Gaussian
 * filter and reference points run only after a successful LS result, and they reuse that LS
 * element. Ellipses take a separate, LS-only path.
 */
#include "apps/reports/FormCriteria.h"

#include <Eigen/Geometry>
#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "apps/reports/ReportLanguage.h"
#include "geometry/FormEvaluation.h"
#include "geometry/ProfileFilter.h"
#include "scan/instructions/Instructions.h"
#include "support/RuntimeError.h"

namespace apps {

namespace {

using FormEvaluation::Criterion;
using FormEvaluation::FormResult;
using Vec3 = Fits::Vec3;

// None stands for an unknown class name; EvaluateFormCriteria returns an empty report for it
// before any evaluation.
enum class Kind { None, Circle, Circle3D, Cylinder, Cone, Sphere, Plane, CircularPlane, Line, Ellipse };

Kind KindOf(const QString& className) {
  if (className == "ScanCircle") return Kind::Circle;
  if (className == "ScanCircle3D") return Kind::Circle3D;
  if (className == "ScanCylinder") return Kind::Cylinder;
  if (className == "ScanCone") return Kind::Cone;
  if (className == "ScanSphere") return Kind::Sphere;
  if (className == "ScanPlane") return Kind::Plane;
  if (className == "ScanCircPlane") return Kind::CircularPlane;
  if (className == "ScanLine") return Kind::Line;
  if (className == "ScanEllipse") return Kind::Ellipse;
  return Kind::None;
}

// The name of the form figure of a kind.
QString FormName(Kind kind) {
  switch (kind) {
    case Kind::Circle:
    case Kind::Circle3D:
      return "roundness";
    case Kind::Cylinder:
      return "cylindricity";
    case Kind::Plane:
    case Kind::CircularPlane:
      return "flatness";
    case Kind::Line:
      return "straightness";
    default:
      return "form";
  }
}

// What the evaluation takes from the instruction, read by the kind's unit
// as the scan reads it: the direction it gives (the axis of a round feature,
// the normal of a plane), the base point of a cylinder's or cone's axis, the
// nominal centre of a circular plane, and the cutoff asked of the agent's
// filter (UND of a circle, RWC of a line) when it reads as a positive number.
struct InstructionGeometry {
  // Left empty when the instruction does not parse, gives no such field, or gives a non-finite
  // vector.
  std::optional<Vec3> axis;
  std::optional<Vec3> base;
  std::optional<Vec3> centre;
  std::optional<double> cutoff;
};

// Copies components 0 to 2. Any NaN or infinite component rejects the whole vector, so a partly
// read direction never reaches the fit.
std::optional<Vec3> Finite(const ScanMath::Vector& v) {
  const Vec3 w(v[0], v[1], v[2]);
  if (!w.allFinite()) return std::nullopt;
  return w;
}

InstructionGeometry ReadGeometry(Kind kind, const QString& instruction) {
  const std::string text = instruction.toStdString();
  InstructionGeometry g;
  switch (kind) {
    case Kind::Circle:
      // A circle's cutoff is kept only when its UND flag is set and the cutoff is positive.
      if (const auto c = instructions::ReadCircleInstruction(text); c && c->und && c->cutoff > 0) g.cutoff = c->cutoff;
      break;
    case Kind::Circle3D:
      if (const auto c = instructions::ReadCircle3DInstruction(text)) g.axis = Finite(c->axis);
      break;
    case Kind::Cylinder:
      if (const auto c = instructions::ReadCylinderInstruction(text)) {
        g.axis = Finite(c->axis);
        g.base = Finite(c->base);
      }
      break;
    case Kind::Cone:
      if (const auto c = instructions::ReadConeInstruction(text)) {
        g.axis = Finite(c->axis);
        g.base = Finite(c->base);
      }
      break;
    case Kind::Plane:
      if (const auto p = instructions::ReadPlaneInstruction(text)) g.axis = Finite(p->normal);
      break;
    case Kind::CircularPlane:
      if (const auto p = instructions::ReadCircPlaneInstruction(text)) {
        g.axis = Finite(p->axis);
        g.centre = Finite(p->centre);
      }
      break;
    case Kind::Line:
      // Only a line whose filter flag is set gets a cutoff. CutoffWavelength may throw, and the
      // catch below leaves the cutoff unset so that no Gaussian step runs.
      if (const auto l = instructions::ReadLineInstruction(text); l && l->filter) {
        try {
          const double w = l->CutoffWavelength();
          if (std::isfinite(w) && w > 0) g.cutoff = w;
        } catch (const support::RuntimeError&) {
          // A cutoff the scan cannot read: its filter never ran.
        }
      }
      break;
    default:
      break;
  }
  return g;
}

Vec3 UnitOr(const std::optional<Vec3>& v, const Vec3& otherwise) {
  // The zero-length check comes before normalized(), which would otherwise divide by zero.
  if (!v || v->norm() == 0) return otherwise;
  return v->normalized();
}

QString CriterionMeaning(Criterion c) {
  switch (c) {
    case Criterion::LS:
      return "least squares";
    case Criterion::MZ:
      return "minimum zone";
    case Criterion::MI:
      return "maximum inscribed";
    case Criterion::MC:
      return "minimum circumscribed";
  }
  // Reached only for a value outside the four enumerators; it yields an empty string.
  return {};
}

QJsonArray JsonVector(const Vec3& v) { return QJsonArray{v.x(), v.y(), v.z()}; }

// The points in a frame whose third axis is axis: their radial profile about
// the element's centre can then be taken in the first two coordinates.
std::vector<Eigen::Vector3d> InAxisFrame(const std::vector<Vec3>& points, const Vec3& centre, const Vec3& axis) {
  const Eigen::Matrix3d frame = Fits::AxisFrameOf(axis);
  std::vector<Eigen::Vector3d> out;
  out.reserve(points.size());
  // Subtracting centre first puts the element's centre at the origin. Profile relies on this when
  // it passes a zero centre for Circle3D.
  for (const Vec3& p : points) out.push_back(frame.transpose() * (p - centre));
  return out;
}

// Evaluates one run in one pass. Construct it, then call Run once; report_ accumulates across the
// private steps, so a second Run would append to the same lines.
class CriteriaEvaluation {
 public:
  CriteriaEvaluation(const ReportContext& c, Kind kind)
      : c_(c), kind_(kind), geometry_(ReadGeometry(kind, c.instruction)) {
    // points_ is filled in the body after geometry_ is initialised; ReadGeometry does not need the
    // points.
    points_ = ToVectors(c.raw.points);
  }

  FormCriteriaReport Run() {
    if (kind_ == Kind::Ellipse) return Ellipse();
    std::vector<Criterion> criteria{Criterion::MZ, Criterion::LS};
    // The functional sizes where the points go round the feature: a full
    // circle, a cylinder's levels. An arc or a sphere's cap bounds no
    // inscribed element (it grows without end away from the points).
    if (kind_ == Kind::Cylinder || (kind_ == Kind::Circle && ClosedCircle())) {
      criteria.push_back(Criterion::MI);
      criteria.push_back(Criterion::MC);
    }
    QJsonObject byCriterion;
    std::optional<FormResult> mz, ls;
    // The order sets the printed order: MZ, LS, then MI and MC. A failed criterion leaves an error
    // object and no line, and the loop goes on.
    for (Criterion k : criteria) {
      const FormResult r = Evaluate(k);
      if (!r.ok) {
        byCriterion[FormEvaluation::CriterionName(k)] = QJsonObject{{"error", QString::fromStdString(r.error)}};
        continue;
      }
      byCriterion[FormEvaluation::CriterionName(k)] = Json(r);
      if (k == Criterion::MZ) mz = r;
      if (k == Criterion::LS) ls = r;
      Line(r);
    }
    // When both MZ and LS fail, report_ is discarded. That includes any MI or MC results, and the
    // caller gets an empty report.
    if (!mz && !ls) return {};
    report_.json["criteria"] = byCriterion;
    report_.json["formCriterion"] = "MZ";
    report_.json["formName"] = FormName(kind_);
    report_.json["points"] = qint64(points_.size());
    if (mz) {
      // minimumZoneForm is set only when MZ succeeded; otherwise it keeps -1.
      report_.minimumZoneForm = mz->form;
      // When LS failed, its figure is printed as "-".
      report_.summary = QString("%1 %2 %3 (MZ), %4 (LS)")
                            .arg(FormName(kind_), c_.Len(mz->form, 1), c_.unit, ls ? c_.Len(ls->form, 1) : "-");
    }
    if (ls) {
      Harmonics(*ls);
      Gaussian(*ls);
      ReferencePoints(*ls);
    }
    // The heading is prepended after the criterion lines were appended, so it prints first.
    report_.lines.prepend(
        QString("form evaluation of the raw points (%1 points; form by the minimum zone):").arg(points_.size()));
    return report_;
  }

 private:
  FormResult Evaluate(Criterion k) const {
    // axes[0] and axes[1] are the working plane's coordinates; Axis below uses axes[2] as its
    // normal.
    const int i = c_.axes[0], j = c_.axes[1];
    switch (kind_) {
      case Kind::Circle:
        return FormEvaluation::EvaluateCircleInPlane(points_, i, j, k);
      case Kind::Circle3D:
        return FormEvaluation::EvaluateCircleAboutAxis(points_, Axis(), k);
      case Kind::Cylinder:
        return FormEvaluation::EvaluateCylinder(points_, Axis(), k);
      case Kind::Cone:
        return FormEvaluation::EvaluateCone(points_, Axis(), k);
      case Kind::Sphere:
        return FormEvaluation::EvaluateSphere(points_, k);
      case Kind::Plane:
      case Kind::CircularPlane:
        return FormEvaluation::EvaluatePlane(points_, k, Axis());
      case Kind::Line:
        return FormEvaluation::EvaluateLineInPlane(points_, i, j, k);
      default:
        return {};
    }
  }

  // The direction the instruction gives: the axis of a round feature, the
  // normal of a plane; the working plane's normal when it gives none.
  Vec3 Axis() const {
    Vec3 normal = Vec3::Zero();
    // With axes {0,1,2} this gives the normal (0,0,1).
    normal[c_.axes[2]] = 1;
    switch (kind_) {
      case Kind::Circle3D:
      case Kind::Cylinder:
      case Kind::Cone:
      case Kind::Plane:
      case Kind::CircularPlane:
        // UnitOr falls back to the working-plane normal when the instruction's direction is
        // missing, non-finite or of zero length.
        return UnitOr(geometry_.axis, normal);
      default:
        return normal;
    }
  }

  bool ClosedCircle() const {
    // This LS evaluation is separate from Run's loop, so a circle is evaluated by LS twice. A
    // failed fit or an unclosed profile yields false.
    const FormResult ls = Evaluate(Criterion::LS);
    const std::optional<ProfileFilter::ClosedProfile> profile = ls.ok ? Profile(ls) : std::nullopt;
    return profile && ProfileFilter::IsClosed(*profile);
  }

  bool Round() const {
    return kind_ == Kind::Circle || kind_ == Kind::Circle3D || kind_ == Kind::Cylinder || kind_ == Kind::Sphere;
  }

  QJsonObject Json(const FormResult& r) const {
    QJsonObject o{{"form", r.form},
                  {"unit", c_.unit},
                  {"meaning", CriterionMeaning(r.criterion)},
                  {"centre", JsonVector(r.centre)},
                  {"minDeviation", r.minDeviation},
                  {"maxDeviation", r.maxDeviation}};
    // A cone is not counted as Round; its diameter appears only as diameterAtCentre below.
    if (Round()) o["diameter"] = r.Diameter();
    if (kind_ == Kind::Cylinder || kind_ == Kind::Cone || kind_ == Kind::Circle3D) o["axis"] = JsonVector(r.axis);
    if (kind_ == Kind::Plane || kind_ == Kind::CircularPlane) o["normal"] = JsonVector(r.axis);
    if (kind_ == Kind::Line) o["direction"] = JsonVector(r.axis);
    if (kind_ == Kind::Cone) {
      // The slope is taken as the tangent of the half angle. A slope of ±0.1 gives atan(0.1) ≈
      // 0.0997 rad ≈ 5.71 deg, and fabs makes the sign irrelevant.
      o["halfAngle"] = std::atan(std::fabs(r.slope)) * 180.0 / M_PI;
      o["diameterAtCentre"] = r.Diameter();
    }
    // Only LS reports sigma, in JSON and in the printed line alike.
    if (r.criterion == Criterion::LS) o["sigma"] = r.sigma;
    return o;
  }

  void Line(const FormResult& r) {
    const QString name = FormEvaluation::CriterionName(r.criterion);
    QString text = QString("  %1 %2 %3 %4").arg(name, FormName(kind_), c_.Len(r.form, 1), c_.unit);
    if (Round()) text += QString("   diameter %1").arg(c_.Len(r.Diameter()));
    // Lines and planes print no centre; every other kind does.
    if (kind_ != Kind::Line && kind_ != Kind::Plane && kind_ != Kind::CircularPlane)
      text += QString("   centre %1 %2 %3").arg(c_.Len(r.centre.x()), c_.Len(r.centre.y()), c_.Len(r.centre.z()));
    if (r.criterion == Criterion::LS) text += QString("   sigma %1 %2").arg(c_.Len(r.sigma, 1), c_.unit);
    text += QString("   (%1)").arg(CriterionMeaning(r.criterion));
    report_.lines << text;
  }

  // The closed profile of a circle about its least-squares centre.
  std::optional<ProfileFilter::ClosedProfile> Profile(const FormResult& ls) const {
    // A circle's profile is taken in working-plane coordinates about the LS centre. A Circle3D is
    // first moved into the LS axis frame, then profiled in its first two coordinates about the
    // origin. Other kinds have no profile.
    if (kind_ == Kind::Circle)
      return ProfileFilter::RadialProfile(points_, c_.axes[0], c_.axes[1], ls.centre, ls.radius);
    if (kind_ == Kind::Circle3D)
      return ProfileFilter::RadialProfile(InAxisFrame(points_, ls.centre, ls.axis), 0, 1, Vec3::Zero(), ls.radius);
    return std::nullopt;
  }

  void Harmonics(const FormResult& ls) {
    const std::optional<ProfileFilter::ClosedProfile> profile = Profile(ls);
    if (!profile || !ProfileFilter::IsClosed(*profile)) return;
    const std::vector<ProfileFilter::Harmonic> h = ProfileFilter::Harmonics(*profile, 50);
    if (h.empty()) return;
    QJsonArray all;
    for (const ProfileFilter::Harmonic& k : h) all.append(QJsonObject{{"order", k.order}, {"amplitude", k.amplitude}});
    report_.json["harmonics"] = all;
    // Sorting a copy by descending amplitude keeps the JSON in the order Harmonics returned. The
    // printed line shows at most the five largest.
    std::vector<ProfileFilter::Harmonic> largest = h;
    std::sort(largest.begin(), largest.end(), [](const auto& a, const auto& b) { return a.amplitude > b.amplitude; });
    // With the decimal comma the list is separated by semicolons.
    QStringList shown;
    for (std::size_t k = 0; k < largest.size() && k < 5; ++k)
      shown << QString("%1: %2").arg(largest[k].order).arg(c_.Len(largest[k].amplitude, 1));
    report_.lines << QString("  harmonics, the largest (undulations per revolution: amplitude in %1): %2")
                         .arg(c_.unit, shown.join(ReportTranslated() ? "; " : ", "));
  }

  // The Gaussian profile filter at the cutoff the instruction asked of the
  // agent's filter, evaluated about the least-squares element.
  void Gaussian(const FormResult& ls) {
    const std::optional<double>& cutoff = geometry_.cutoff;
    // No cutoff, and so no filter figures, unless ReadGeometry found a positive one.
    if (!cutoff) return;
    std::vector<double> filtered;
    QString cutoffText;
    // Only circles have a Profile; lines take the open branch. Other kinds fall through both
    // branches with filtered empty, and return below.
    if (const std::optional<ProfileFilter::ClosedProfile> profile = Profile(ls)) {
      // An open arc returns before any "filter" JSON or line is written.
      if (!ProfileFilter::IsClosed(*profile)) return;  // an arc is no periodic profile
      filtered = ProfileFilter::FilterClosed(*profile, *cutoff);
      cutoffText = QString("%1 UPR").arg(*cutoff);
      report_.json["filter"] = QJsonObject{{"type", "Gaussian (ISO 16610-21), closed profile"},
                                           {"cutoff", *cutoff},
                                           {"cutoffUnit", "UPR"},
                                           {"transmissionAtCutoff", 0.5}};
    } else if (kind_ == Kind::Line) {
      std::vector<double> x, z;
      Vec3 planeNormal = Vec3::Zero();
      planeNormal[c_.axes[2]] = 1;
      // The in-plane normal to the LS direction. For example, direction (1,0,0) with plane normal
      // (0,0,1) gives (0,-1,0).
      const Vec3 normal = ls.axis.cross(planeNormal).normalized();
      for (const Vec3& p : points_) {
        // x is the position along the LS line and z the deviation across it, both measured from
        // the LS centre.
        x.push_back((p - ls.centre).dot(ls.axis));
        z.push_back((p - ls.centre).dot(normal));
      }
      filtered = ProfileFilter::FilterOpen(x, z, *cutoff);
      cutoffText = QString("%1 %2").arg(*cutoff).arg(c_.unit);
      report_.json["filter"] = QJsonObject{{"type", "Gaussian (ISO 16610-21), open profile"},
                                           {"cutoff", *cutoff},
                                           {"cutoffUnit", c_.unit},
                                           {"transmissionAtCutoff", 0.5},
                                           {"ends", ProfileFilter::OpenEndTreatment()}};
    }
    // If the filter returns nothing, the "filter" object already written stays without a form.
    if (filtered.empty()) return;
    const auto [lo, hi] = std::minmax_element(filtered.begin(), filtered.end());
    // The filtered form is peak to valley. Filtered values from -0.002 to 0.003 give 0.005.
    const double form = *hi - *lo;
    // toObject yields a copy of the nested object, so the edited object must be written back under
    // "filter".
    QJsonObject filter = report_.json["filter"].toObject();
    filter["form"] = form;
    filter["formCriterion"] = "LS";
    report_.json["filter"] = filter;
    report_.lines << QString(
                         "  Gaussian filter %1 (ISO 16610-21: 50 % at the cutoff, no phase shift): %2 %3 %4 "
                         "about the LS element")
                         .arg(cutoffText, FormName(kind_), c_.Len(form, 1), c_.unit);
    report_.lines << "  (the agent's filtered points come from its own second-order low pass, run once forward: "
                     "71 % at its cutoff and lagging in phase)";
  }

  // Where an axis or a plane is pinned down for the reader: the axis at the
  // instruction's base plane, the circular plane at the foot of its nominal
  // centre.
  void ReferencePoints(const FormResult& ls) {
    if (kind_ == Kind::Cylinder || kind_ == Kind::Cone) {
      const std::optional<Vec3>& base = geometry_.base;
      if (!base) return;
      // Projects the base onto the LS axis. Take centre (0,0,5), axis (0,0,1) and base (1,2,0):
      // the dot product is -5, so at = (0,0,0).
      const Vec3 at = ls.centre + ls.axis * (*base - ls.centre).dot(ls.axis);
      report_.json["axisPointAtBase"] = JsonVector(at);
      report_.lines << QString("  LS axis at the instruction's base plane: X %1 Y %2 Z %3")
                           .arg(c_.Len(at.x()), c_.Len(at.y()), c_.Len(at.z()));
    } else if (kind_ == Kind::CircularPlane) {
      const std::optional<Vec3>& centre = geometry_.centre;
      if (!centre) return;
      // Drops the nominal centre onto the LS plane along its normal. Take centre (3,4,1), LS
      // centre (0,0,0.2) and normal (0,0,1): the dot product is 0.8, so the foot is (3,4,0.2).
      const Vec3 foot = *centre - ls.axis * (*centre - ls.centre).dot(ls.axis);
      report_.json["pointAtNominalCentre"] = JsonVector(foot);
      report_.lines << QString("  LS plane at the nominal centre: X %1 Y %2 Z %3")
                           .arg(c_.Len(foot.x()), c_.Len(foot.y()), c_.Len(foot.z()));
    }
  }

  FormCriteriaReport Ellipse() {
    const FormEvaluation::EllipseResult e = FormEvaluation::FitEllipseInPlane(points_, c_.axes[0], c_.axes[1]);
    if (!e.ok) {
      // On failure, summary stays empty and minimumZoneForm stays -1, yet the error lines and JSON
      // are still returned.
      report_.json["criteria"] = QJsonObject{{"LS", QJsonObject{{"error", QString::fromStdString(e.error)}}}};
      report_.lines << "least-squares ellipse: " + QString::fromStdString(e.error);
      return report_;
    }
    report_.json["criteria"] = QJsonObject{{"LS", QJsonObject{{"form", e.form},
                                                              {"unit", c_.unit},
                                                              {"meaning", "least squares"},
                                                              {"centre", JsonVector(e.centre)},
                                                              {"semiAxes", QJsonArray{e.semiMajor, e.semiMinor}},
                                                              {"rotation", e.rotation},
                                                              {"sigma", e.sigma}}}};
    report_.json["formCriterion"] = "LS";
    report_.json["points"] = qint64(points_.size());
    // The summary prints full axes, twice each semi-axis; the JSON keeps the semi-axes.
    report_.summary = QString("LS ellipse %1 x %2, form %3 %4")
                          .arg(c_.Len(2 * e.semiMajor), c_.Len(2 * e.semiMinor), c_.Len(e.form, 1), c_.unit);
    report_.lines << QString("least-squares ellipse of the raw points (%1 points):").arg(points_.size())
                  << QString("  LS centre %1 %2 %3   axes %4 x %5   major axis at %6 deg   form %7 %8   sigma %9 %8")
                         .arg(c_.Len(e.centre.x()), c_.Len(e.centre.y()), c_.Len(e.centre.z()), c_.Len(2 * e.semiMajor),
                              c_.Len(2 * e.semiMinor), QString::number(e.rotation, 'f', 3), c_.Len(e.form, 1), c_.unit,
                              c_.Len(e.sigma, 1));
    return report_;
  }

  const ReportContext& c_;
  Kind kind_;
  InstructionGeometry geometry_;
  std::vector<Vec3> points_;
  FormCriteriaReport report_;
};

}  // namespace

FormCriteriaReport EvaluateFormCriteria(const ReportContext& c) {
  const Kind kind = KindOf(c.className);
  // Unknown classes, runs without raw points and runs with fewer than six raw points all give an
  // empty report, so the caller's table and verdicts see no form.
  if (kind == Kind::None || !c.HaveRaw() || c.raw.points.size() < 6) return {};
  // Offline the points are the nominal ones: there is no form to evaluate.
  if (!c.scene.online) return {};
  return CriteriaEvaluation(c, kind).Run();
}

}  // namespace apps
