/*
 * Evaluates the form of a point file without a machine. The points are read and checked, the kind
 * picks its criteria from a fixed table, and each criterion's fit becomes a JSON member and a text
 * line. A circle is first fitted by least squares to tell a closed revolution from an arc: an arc
 * drops the inscribed and circumscribed circles, and only a closed circle gets the UPR filter and
 * harmonics. With a Gaussian cutoff the points are smoothed about the least-squares element and
 * evaluated again, with the raw criteria kept beside the filtered ones. RunEvaluate ties reading,
 * evaluation and output together and maps each failure to an exit status.
 */
#include "apps/reports/Evaluate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <Eigen/Geometry>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "apps/cli/Console.h"
#include "apps/run/OutputFiles.h"
#include "geometry/FormEvaluation.h"
#include "geometry/ProfileFilter.h"
#include "support/PointText.h"
#include "support/SafeFiles.h"

namespace apps {
namespace {

using FormEvaluation::Criterion;
using FormEvaluation::FormResult;
using Vec3 = Eigen::Vector3d;

// The highest harmonic order reported.
constexpr int kMaxHarmonic = 500;

// One evaluable kind: its name as typed, the fewest points its fits accept, and the criteria
// evaluated in this order. LS comes first in every entry, and EvaluatePoints relies on that when
// it takes the first result as the least-squares element.
struct KindInfo {
  const char* name;
  std::size_t least;  // points needed
  std::vector<Criterion> criteria;
};

// Built once on first use, so the pointers FindKind hands out stay valid for the rest of the
// program. The ellipse entry supplies only its name and point count, because its fit takes a
// separate path in EvaluatePoints.
const std::vector<KindInfo>& Kinds() {
  static const std::vector<KindInfo> kinds = {
      {"circle", 3, {Criterion::LS, Criterion::MZ, Criterion::MI, Criterion::MC}},
      {"line", 2, {Criterion::LS, Criterion::MZ}},
      {"plane", 3, {Criterion::LS, Criterion::MZ}},
      {"cylinder", 5, {Criterion::LS, Criterion::MZ, Criterion::MI, Criterion::MC}},
      {"cone", 6, {Criterion::LS, Criterion::MZ}},
      {"sphere", 4, {Criterion::LS, Criterion::MZ, Criterion::MI, Criterion::MC}},
      {"ellipse", 5, {Criterion::LS}},
  };
  return kinds;
}

// The name must match exactly, case included. An unknown kind gives null, which the callers either
// turn into a message or pass on.
const KindInfo* FindKind(const QString& kind) {
  for (const KindInfo& k : Kinds())
    if (kind == QLatin1String(k.name)) return &k;
  return nullptr;
}

// The coordinates (0 = X, 1 = Y, 2 = Z) spanning the working plane, and the
// plane's normal: XY -> Z, YZ -> X, ZX -> Y.
void PlaneAxes(const QString& plane, int& i, int& j, Vec3& normal) {
  // Any plane name other than YZ and ZX, including an empty or misspelt one, falls back to XY.
  if (plane == "YZ") {
    i = 1;
    j = 2;
  } else if (plane == "ZX") {
    i = 2;
    j = 0;
  } else {
    i = 0;
    j = 1;
  }
  normal = Vec3::Zero();
  // The three indices sum to 3, so the one not in the plane is 3 - i - j: XY gives 3-0-1 = 2 (Z),
  // YZ gives 3-1-2 = 0 (X), ZX gives 3-2-0 = 1 (Y).
  normal(3 - i - j) = 1.0;
}

QJsonArray Json(const Vec3& v) { return QJsonArray{v.x(), v.y(), v.z()}; }

// Point numbers from 1 in file order.
QJsonArray PointNumbers(const std::vector<std::size_t>& indices) {
  // Sorted on a copy, so the contact order in the result is left untouched. Indices are 0-based,
  // so {4, 0} becomes [1, 5]; duplicates are kept.
  std::vector<std::size_t> sorted = indices;
  std::sort(sorted.begin(), sorted.end());
  QJsonArray a;
  for (std::size_t i : sorted) a.append(static_cast<double>(i + 1));
  return a;
}

QString Num(double v, int decimals = 6) { return QString::number(v, 'f', decimals); }
QString Text(const Vec3& v) { return QString("%1, %2, %3").arg(Num(v.x()), Num(v.y()), Num(v.z())); }

// A cone is both round and axial, so its output carries a diameter and a half angle as well as an
// axis. Circle and sphere get a diameter but no axis.
bool Round(const QString& kind) { return kind == "circle" || kind == "cylinder" || kind == "sphere" || kind == "cone"; }
bool Axial(const QString& kind) { return kind == "cylinder" || kind == "cone" || kind == "line" || kind == "plane"; }

QJsonObject CriterionJson(const QString& kind, const FormResult& r) {
  QJsonObject o;
  o["form"] = r.form;
  o["centre"] = Json(r.centre);
  if (Round(kind)) o["diameter"] = r.Diameter();
  // The fit gives the cone's slope as a ratio, and atan turns it into the half angle in degrees: a
  // slope of 0.5 gives 26.565 degrees.
  if (kind == "cone") o["halfAngle"] = std::atan(r.slope) * 180.0 / M_PI;
  if (kind == "line")
    o["direction"] = Json(r.axis);
  else if (kind == "plane")
    o["normal"] = Json(r.axis);
  else if (Axial(kind))
    o["axis"] = Json(r.axis);
  o["minDeviation"] = r.minDeviation;
  o["maxDeviation"] = r.maxDeviation;
  // Only the least-squares fit reports sigma, the spread of its residuals; the zone and gauge
  // criteria leave it out.
  if (r.criterion == Criterion::LS) o["sigma"] = r.sigma;
  o["contacts"] = QJsonObject{{"outer", PointNumbers(r.outerContacts)}, {"inner", PointNumbers(r.innerContacts)}};
  return o;
}

QString CriterionText(const QString& kind, const FormResult& r) {
  QString line = QString("  %1  form %2  centre %3").arg(FormEvaluation::CriterionName(r.criterion), Num(r.form),
                                                         Text(r.centre));
  if (Round(kind)) line += QString("  diameter %1").arg(Num(r.Diameter()));
  if (kind == "cone") line += QString("  half angle %1 deg").arg(Num(std::atan(r.slope) * 180.0 / M_PI, 4));
  // The label follows the kind: a plane's axis is printed as its normal, a line's as its
  // direction, and cylinder and cone keep the word axis.
  if (Axial(kind)) line += QString("  %1 %2").arg(kind == "plane" ? "normal" : kind == "line" ? "direction" : "axis",
                                                  Text(r.axis));
  if (r.criterion == Criterion::LS) line += QString("  sigma %1").arg(Num(r.sigma));
  return line + "\n";
}

// Evaluates every criterion of the kind; false and the error when one fails.
bool EvaluateCriteria(const KindInfo& kind, const std::vector<Vec3>& points, int i, int j, const Vec3& normal,
                      QJsonObject& json, QString& text, QString& error,
                      std::vector<FormResult>* results = nullptr) {
  // Each determined criterion is written into json under the criterion's name and adds one text
  // line, in the kind's order. The ellipse never reaches this function, because EvaluatePoints
  // returns before calling it.
  const QString name = QLatin1String(kind.name);
  for (Criterion c : kind.criteria) {
    FormResult r;
    if (name == "circle")
      r = FormEvaluation::EvaluateCircleInPlane(points, i, j, c);
    else if (name == "line")
      r = FormEvaluation::EvaluateLineInPlane(points, i, j, c);
    else if (name == "plane")
      r = FormEvaluation::EvaluatePlane(points, c, normal);
    else if (name == "cylinder")
      r = FormEvaluation::EvaluateCylinder(points, normal, c);
    else if (name == "cone")
      r = FormEvaluation::EvaluateCone(points, normal, c);
    else if (name == "sphere")
      r = FormEvaluation::EvaluateSphere(points, c);
    if (!r.ok) {
      // The message names both criterion and kind, for example "MI circle: ...". It becomes either
      // the caller's error or a note.
      const QString why = QString("%1 %2: %3").arg(FormEvaluation::CriterionName(c), name, QString::fromStdString(r.error));
      // Without the LS and MZ elements there is no evaluation; an inscribed
      // or circumscribed element that the points do not determine (an arc
      // has no inscribed circle) is left out and said so.
      if (c == Criterion::LS || c == Criterion::MZ) {
        error = why;
        return false;
      }
      // toArray hands back a copy, so the new note is kept only because the array is written back
      // under "notes".
      QJsonArray notes = json["notes"].toArray();
      notes.append(why);
      json["notes"] = notes;
      text += QString("  %1  not determined: %2\n").arg(FormEvaluation::CriterionName(c), QString::fromStdString(r.error));
      continue;
    }
    json[FormEvaluation::CriterionName(c)] = CriterionJson(name, r);
    text += CriterionText(name, r);
    // Only determined criteria are collected, so whenever the function returns true the LS result
    // sits first.
    if (results) results->push_back(r);
  }
  return true;
}

// Counts newline bytes in 64 KiB chunks, plus one for a last line without a newline: "a\nb" gives
// 2, "a\nb\n" gives 2, and an empty file gives 0. A file that cannot be opened also gives 0.
int CountLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  int lines = 0;
  bool pending = false;
  char buffer[65536];
  qint64 got;
  while ((got = f.read(buffer, sizeof buffer)) > 0) {
    for (qint64 k = 0; k < got; ++k) {
      if (buffer[k] == '\n') {
        ++lines;
        pending = false;
      } else {
        pending = true;
      }
    }
  }
  return lines + (pending ? 1 : 0);
}

// The line number (from 1) of point `index` (from 0) of the file, the header
// line skipped: empty lines hold no point.
int LineOfPoint(const QString& path, std::size_t index, std::size_t headerLines) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  int line = 0;
  std::size_t seen = 0;
  while (!f.atEnd()) {
    const QByteArray text = f.readLine();
    ++line;
    if (static_cast<std::size_t>(line) <= headerLines || text.trimmed().isEmpty()) continue;
    if (seen++ == index) return line;
  }
  return line;
}

}  // namespace

// Built once from the kind table, so the names come in the table's order and always agree with
// FindKind.
const QStringList& EvaluationKinds() {
  static const QStringList names = [] {
    QStringList n;
    for (const KindInfo& k : Kinds()) n << QLatin1String(k.name);
    return n;
  }();
  return names;
}

bool ReadEvaluationPoints(const QString& path, std::vector<Vec3>& points, QString& error) {
  // Only a regular file, opened without waiting on a FIFO, and no larger
  // than a point file may be; an optional header line first (such as
  // "X,Y,Z").
  std::vector<support::Point3> read;
  const support::PointFileRead fileRead = support::ReadPointFileLines(
      path.toLocal8Bit().toStdString(), support::Links::Follow, support::kPointFileLimit, true, read);
  const support::OpenedFile& file = fileRead.opened;
  // Checks run in order: the open itself, a size over the limit at open time, any other refusal,
  // then the read's own status. The first one that fails sets the message.
  if (file.err != 0) {
    error = QString("cannot read \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(file.err)));
    return false;
  }
  if (file.refusal == support::OpenedFile::Refusal::TooLarge) {
    // The limit is in bytes; shifting it right by 20 prints it in whole MiB.
    error = QString("\"%1\" is larger than a point file may be (%2 MiB)").arg(path).arg(support::kPointFileLimit >> 20);
    return false;
  }
  if (file.refusal != support::OpenedFile::Refusal::None) {
    error = QString("\"%1\" is not a regular file").arg(path);
    return false;
  }
  // The reader numbers lines after the header, so the header count is added back to name the line
  // as it stands in the file.
  const std::size_t lineOffset = fileRead.headerLines;
  const support::PointReadResult& result = fileRead.read;
  using Status = support::PointReadResult::Status;
  if (result.status == Status::kReadError) {
    error = QString("cannot read \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(result.error)));
    return false;
  }
  // Separate from the open-time refusal: this is a file that passed the size check but grew past
  // the limit while it was being read.
  if (result.status == Status::kTooLarge) {
    error = QString("\"%1\" grew larger than a point file may be (%2 MiB) while it was read")
                .arg(path)
                .arg(support::kPointFileLimit >> 20);
    return false;
  }
  if (result.status != Status::kRead) {
    error = QString("line %1 of \"%2\" does not hold three numbers X,Y,Z: '%3'")
                .arg(result.line + lineOffset)
                .arg(path, QString::fromStdString(result.text).trimmed());
    return false;
  }
  points.resize(read.size());
  for (std::size_t k = 0; k < read.size(); ++k) {
    points[k] = Vec3(read[k][0], read[k][1], read[k][2]);
    // A coordinate the reader accepted but that is NaN or infinite is refused here, and its file
    // line is looked up afresh with LineOfPoint.
    if (!points[k].allFinite()) {
      error = QString("line %1 of \"%2\" holds a coordinate that is not a finite number")
                  .arg(LineOfPoint(path, k, lineOffset))
                  .arg(path);
      return false;
    }
  }
  return true;
}

// Every check runs before any fitting: a known kind, enough points for it, and a filter only for a
// circle or a line. Each failure fills out.error and leaves ok false.
Evaluation EvaluatePoints(const QString& kindName, const std::vector<Vec3>& points, const QString& plane,
                          double gaussianCutoff, const QString& source) {
  Evaluation out;
  const KindInfo* kind = FindKind(kindName);
  if (kind == nullptr) {
    out.error = QString("unknown kind '%1' (the kinds are %2)").arg(kindName, EvaluationKinds().join(", "));
    return out;
  }
  // For example, a cone of 5 points fails with "... holds 5 points; a cone needs at least 6".
  if (points.size() < kind->least) {
    out.error = QString("%1 holds %2 point%3; a %4 needs at least %5")
                    .arg(source)
                    .arg(points.size())
                    .arg(points.size() == 1 ? "" : "s")
                    .arg(kindName)
                    .arg(kind->least);
    return out;
  }
  int i, j;
  Vec3 normal;
  PlaneAxes(plane, i, j, normal);
  const bool filtered = gaussianCutoff > 0;
  // This also rejects a filter on the ellipse, so the ellipse branch below is always unfiltered.
  if (filtered && kindName != "circle" && kindName != "line") {
    out.error = "--gaussian filters the profile of a circle (cutoff in UPR) or a line (cutoff wavelength)";
    return out;
  }

  QJsonObject& report = out.report;
  report["kind"] = kindName;
  report["points"] = static_cast<double>(points.size());
  report["plane"] = plane;
  QString text = QString("%1 of %2 point%3 (%4), plane %5\n")
                     .arg(kindName)
                     .arg(points.size())
                     .arg(points.size() == 1 ? "" : "s")
                     .arg(source, plane);

  // The ellipse has only the least-squares fit and no arc, filter or harmonic handling. It returns
  // here with its own report shape: half axes and rotation in place of diameter and axis.
  if (kindName == "ellipse") {
    const FormEvaluation::EllipseResult e = FormEvaluation::FitEllipseInPlane(points, i, j);
    if (!e.ok) {
      out.error = QString("LS ellipse: %1").arg(QString::fromStdString(e.error));
      return out;
    }
    report["criteria"] = QJsonObject{{"LS", QJsonObject{{"form", e.form},
                                                       {"centre", Json(e.centre)},
                                                       {"semiAxes", QJsonArray{e.semiMajor, e.semiMinor}},
                                                       {"rotation", e.rotation},
                                                       {"minDeviation", e.minDeviation},
                                                       {"maxDeviation", e.maxDeviation},
                                                       {"sigma", e.sigma}}}};
    text += QString("  LS  form %1  centre %2  half axes %3, %4  rotation %5 deg  sigma %6\n")
                .arg(Num(e.form), Text(e.centre), Num(e.semiMajor), Num(e.semiMinor), Num(e.rotation, 4),
                     Num(e.sigma));
    out.text = text;
    out.ok = true;
    return out;
  }

  // The raw points' criteria.
  // An arc is no whole profile: its inscribed and circumscribed circles
  // (which a gauge would find) are not determined by it.
  KindInfo kindHere = *kind;
  QString arcNote;
  // The LS circle is fitted here only to test closure. If this fit fails the criteria stay as they
  // are, and EvaluateCriteria then reports the LS failure itself.
  if (kindName == "circle") {
    const FormResult ls = FormEvaluation::EvaluateCircleInPlane(points, i, j, Criterion::LS);
    if (ls.ok && !ProfileFilter::IsClosed(ProfileFilter::RadialProfile(points, i, j, ls.centre, ls.radius))) {
      kindHere.criteria = {Criterion::LS, Criterion::MZ};
      arcNote = "MI and MC circle: the points cover an arc, not the whole revolution that the inscribed and "
                "circumscribed circles need";
    }
  }
  QJsonObject raw;
  QString rawText;
  std::vector<FormResult> rawResults;
  // On failure EvaluateCriteria has already set out.error, and out.ok stays false.
  if (!EvaluateCriteria(kindHere, points, i, j, normal, raw, rawText, out.error, &rawResults)) return out;
  if (!arcNote.isEmpty()) {
    QJsonArray notes = raw["notes"].toArray();
    notes.append(arcNote);
    raw["notes"] = notes;
    rawText += "  MI, MC  not determined: the points cover an arc, not the whole revolution\n";
  }
  // The first result is the LS element: EvaluateCriteria returned true, so LS was determined, and
  // since it is first in each kind's list it was pushed first.
  const FormResult& ls = rawResults.front();
  if (raw.contains("notes")) {
    // take moves the notes out of the raw criteria to the top of the report, so they appear once
    // whether or not a filtered set follows.
    report["notes"] = raw.take("notes");
  }

  // The harmonics of a closed circle: radial deviations about the LS centre.
  ProfileFilter::ClosedProfile profile;
  bool closed = false;
  if (kindName == "circle") {
    // The same radial profile as the closure test; it feeds both the UPR filter and the harmonics.
    profile = ProfileFilter::RadialProfile(points, i, j, ls.centre, ls.radius);
    closed = ProfileFilter::IsClosed(profile);
  }

  if (!filtered) {
    report["criteria"] = raw;
    text += rawText;
  } else {
    // The filtered profile, put back on the LS element; its criteria are the
    // report's, the raw ones beside them.
    std::vector<Vec3> smooth = points;
    QJsonObject filter{{"type", "Gaussian (ISO 16610-21)"}, {"cutoff", gaussianCutoff},
                       {"transmissionAtCutoff", ProfileFilter::GaussianTransmission(gaussianCutoff, gaussianCutoff)}};
    if (kindName == "circle") {
      if (!closed) {
        out.error = "the Gaussian filter in undulations per revolution needs a closed profile: the points leave a "
                    "gap in the revolution";
        return out;
      }
      // f holds each point's filtered radial deviation. Each point is rebuilt at its own angle on
      // radius ls.radius + f[k], and its out-of-plane coordinate is kept from the raw point.
      const std::vector<double> f = ProfileFilter::FilterClosed(profile, gaussianCutoff);
      for (std::size_t k = 0; k < points.size(); ++k) {
        const double a = profile.angle[k];
        smooth[k](i) = ls.centre(i) + (ls.radius + f[k]) * std::cos(a);
        smooth[k](j) = ls.centre(j) + (ls.radius + f[k]) * std::sin(a);
      }
      filter["unit"] = "UPR";
      filter["profile"] = "closed: radial deviations about the least-squares centre, periodic";
    } else {
      // Open profile along the LS line, deviations across it in the plane.
      const Vec3 t = ls.axis.normalized();
      // n lies in the working plane at right angles to the LS line, so z is each point's deviation
      // across the line and x is its position along it.
      const Vec3 n = normal.cross(t);
      std::vector<double> x(points.size()), z(points.size());
      for (std::size_t k = 0; k < points.size(); ++k) {
        x[k] = t.dot(points[k] - ls.centre);
        z[k] = n.dot(points[k] - ls.centre);
      }
      const std::vector<double> f = ProfileFilter::FilterOpen(x, z, gaussianCutoff);
      // Only the across-line component changes: a point with z = 0.02 and f = 0.015 moves by
      // -0.005 along n.
      for (std::size_t k = 0; k < points.size(); ++k) smooth[k] = points[k] + (f[k] - z[k]) * n;
      filter["unit"] = "length";
      filter["profile"] = "open: deviations from the least-squares line";
      filter["ends"] = ProfileFilter::OpenEndTreatment();
    }
    QJsonObject criteria;
    QString filteredText;
    // The smoothed points are evaluated with the same criteria list. Notes from this pass are
    // dropped, and the report keeps only those of the raw pass.
    if (!EvaluateCriteria(kindHere, smooth, i, j, normal, criteria, filteredText, out.error)) return out;
    criteria.remove("notes");
    report["criteria"] = criteria;
    report["unfiltered"] = QJsonObject{{"criteria", raw}};
    report["filter"] = filter;
    // The text gives the filter line, then the filtered criteria, then the raw ones; the JSON puts
    // the raw ones under "unfiltered".
    text += QString("Gaussian filter (ISO 16610-21), cutoff %1 %2, 50 % transmission at the cutoff, no phase shift:\n")
                .arg(gaussianCutoff)
                .arg(kindName == "circle" ? "UPR" : "(wavelength)");
    text += filteredText;
    text += "Unfiltered:\n" + rawText;
  }

  if (kindName == "circle" && closed) {
    // Harmonics come from the raw profile even when a filter was applied, and only for a closed
    // circle.
    const auto harmonics = ProfileFilter::Harmonics(profile, kMaxHarmonic);
    QJsonArray list;
    for (const auto& h : harmonics) list.append(QJsonObject{{"order", h.order}, {"amplitude", h.amplitude}});
    report["harmonics"] = list;
    std::vector<ProfileFilter::Harmonic> largest = harmonics;
    // std::sort is not stable, so harmonics of equal amplitude can come in either order. At most
    // five are printed, while the JSON keeps every order.
    std::sort(largest.begin(), largest.end(), [](const auto& a, const auto& b) { return a.amplitude > b.amplitude; });
    if (largest.size() > 5) largest.resize(5);
    QStringList parts;
    for (const auto& h : largest) parts << QString("%1 UPR %2").arg(h.order).arg(Num(h.amplitude));
    if (!parts.isEmpty()) text += "  harmonics (largest amplitudes): " + parts.join(", ") + "\n";
  }
  out.text = text;
  out.ok = true;
  return out;
}

int RunEvaluate(const Arguments& args) {
  // The working plane comes from the machine settings, or XY when none is set.
  const QString plane = args.machine.value("workingPlane").toString("XY");
  if (!args.reportFile.isEmpty()) {
    // The report path is checked against the points file before anything is read, so a refused
    // --report ends the run with the usage status.
    if (const QString problem = CheckOutputs({{"--report", args.reportFile}}, {args.pointsFile}); !problem.isEmpty()) {
      WriteErr(QString("tracera: %1\n").arg(problem));
      return kExitUsage;
    }
  }
  std::vector<Vec3> points;
  QString error;
  if (!ReadEvaluationPoints(args.pointsFile, points, error)) {
    WriteErr(QString("tracera: %1\n").arg(error));
    return kExitFailed;
  }
  const KindInfo* kind = FindKind(args.evaluateKind);
  // Repeats EvaluatePoints's count check so the message can name the file's last line. An unknown
  // kind passes through here and is reported by EvaluatePoints.
  if (kind != nullptr && points.size() < kind->least) {
    WriteErr(QString("tracera: \"%1\" ends at line %2 with %3 point%4; a %5 needs at least %6\n")
                 .arg(args.pointsFile)
                 .arg(CountLines(args.pointsFile))
                 .arg(points.size())
                 .arg(points.size() == 1 ? "" : "s")
                 .arg(args.evaluateKind)
                 .arg(kind->least));
    return kExitFailed;
  }
  const Evaluation e =
      EvaluatePoints(args.evaluateKind, points, plane, args.gaussianCutoff, QString("\"%1\"").arg(args.pointsFile));
  if (!e.ok) {
    WriteErr(QString("tracera: %1\n").arg(e.error));
    return kExitFailed;
  }
  const bool jsonOut = args.reportFile == "-";
  // When the report is named "-", the summary goes to standard error instead of standard output.
  if (jsonOut)
    WriteErr(e.text);
  else
    WriteOut(e.text);
  if (!args.reportFile.isEmpty()) {
    // The JSON is written after the summary is printed, so a failed write still leaves the summary
    // shown but ends with a failed exit status.
    const QString problem = WriteOutputFile(args.reportFile, QJsonDocument(e.report).toJson(QJsonDocument::Indented));
    if (!problem.isEmpty()) {
      WriteErr(QString("tracera: %1\n").arg(problem));
      return kExitFailed;
    }
  }
  return kExitOk;
}

}  // namespace apps
