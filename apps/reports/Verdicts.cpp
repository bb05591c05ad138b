/*
 * Judges each toleranced characteristic of a line against the figures of the feature's JSON report
 * and its form evaluation. JudgeCharacteristics picks the figures (filtered when present without
 * an error, else raw) and reads the measured value for each characteristic. It then sets
 * deviation, outBy and in against the limits. Form limits go through FormValue, which takes the
 * evaluation's minimum-zone figure when MZ is asked and it is there. VerdictJson turns one verdict
 * into the object the report prints.
 */
#include "apps/reports/Verdicts.h"

#include <QJsonArray>
#include <cmath>

namespace apps {

namespace {

// The figures of the filtered points when the report has them, else of the raw.
QJsonObject FiguresOf(const QJsonObject& report, QString& points) {
  const QJsonObject filtered = report["filtered"].toObject();
  // Filtered figures are used only when present and free of an error; otherwise the raw ones are.
  if (!filtered.isEmpty() && !filtered.contains("error")) {
    points = "filtered";
    return filtered;
  }
  points = "raw";
  // A contour's figures stand in the report itself.
  return report.contains("raw") ? report["raw"].toObject() : report;
}

bool Value(const QJsonValue& figure, double& value) {
  const QJsonValue v = figure.toObject()["value"];
  // A missing figure, or a value that is not a number, reads as not measured.
  if (!v.isDouble()) return false;
  value = v.toDouble();
  return true;
}

}  // namespace

bool Verdict::IsForm() const {
  // Every limit except position is a form limit: roundness, cylindricity, flatness, straightness,
  // form.
  return tolerance.limit && tolerance.name != "position";
}

FormFigure FormValue(const QString& kind, const QString& criterion, const QJsonObject& report,
                     const QJsonObject& evaluation) {
  FormFigure f;
  if (criterion == "MZ") {
    // The minimum zone of the raw points, as the form evaluation found it.
    const QJsonValue mz = evaluation["criteria"].toObject()["MZ"].toObject()["form"];
    // Without a numeric MZ form in the evaluation, the code falls through to the least-squares
    // figures, and the criterion reads LS to show which was used.
    if (mz.isDouble()) {
      f.ok = true;
      f.value = mz.toDouble();
      f.criterion = "MZ";
      f.points = "raw";
      return f;
    }
  }
  f.criterion = "LS";
  const QJsonObject figures = FiguresOf(report, f.points);
  // An error in the chosen figures is reported before an error in the report itself.
  if (figures.contains("error")) {
    f.error = figures["error"].toString();
    return f;
  }
  if (report.contains("error")) {
    f.error = report["error"].toString();
    return f;
  }
  double low = 0, high = 0;
  // Each kind has its own form key; an unknown kind leaves ok false and gets the message below.
  if (kind == "circle" || kind == "circle3d")
    f.ok = Value(figures["roundness"], f.value);
  else if (kind == "sphere" || kind == "cone")
    f.ok = Value(figures["form"], f.value);
  else if (kind == "cylinder")
    f.ok = Value(figures["cylindricity"], f.value);
  else if (kind == "plane" || kind == "circular plane")
    f.ok = Value(figures["flatness"], f.value);
  else if (kind == "line")
    f.ok = Value(figures["straightness"], f.value);
  else if (kind == "ellipse" || kind == "contour") {
    // The band of the deviations from the nominal shape.
    f.ok = Value(figures["minDeviation"], low) && Value(figures["maxDeviation"], high);
    // A minimum of -0.003 and a maximum of 0.004 give a form of 0.007.
    f.value = high - low;
  }
  if (!f.ok) f.error = QString("the %1 report holds no form figure").arg(kind);
  return f;
}

std::vector<Verdict> JudgeCharacteristics(const ToleranceSpec& spec, const QJsonObject& report,
                                          const QJsonObject& evaluation, const QString& unit) {
  std::vector<Verdict> verdicts;
  const QString kind = report["kind"].toString();
  QString points;
  const QJsonObject figures = FiguresOf(report, points);
  for (const Characteristic& c : spec.characteristics) {
    Verdict v;
    v.tolerance = c;
    // An angle is always in degrees, whatever the length unit.
    v.unit = c.name == "angle" ? QString("deg") : unit;
    v.points = points;
    if (v.IsForm()) {
      const FormFigure f = FormValue(kind, spec.criterion, report, evaluation);
      v.measured = f.ok;
      v.actual = f.value;
      v.criterion = f.criterion;
      v.points = f.points;
      v.error = f.error;
    } else if (report.contains("error") || figures.contains("error")) {
      v.error = figures.contains("error") ? figures["error"].toString() : report["error"].toString();
    } else if (c.name == "diameter" || c.name == "diameter2") {
      if (kind == "cone") {
        const QJsonArray d = figures["diameters"].toArray();
        // diameter reads the first entry of diameters and diameter2 the second.
        const int i = c.name == "diameter" ? 0 : 1;
        v.measured = i < d.size() && Value(d[i].toObject()["diameter"], v.actual);
      } else {
        v.measured = Value(figures["diameter"], v.actual);
      }
    } else if (c.name == "angle") {
      // The cone's included angle: twice its half angle.
      v.measured = Value(figures["halfAngle"], v.actual);
      // A half angle of 15 gives an included angle of 30.
      v.actual *= 2;
    } else if (c.name == "x" || c.name == "y" || c.name == "z") {
      const QJsonValue x = figures["centre"].toObject()[c.name];
      v.measured = x.isDouble();
      v.actual = x.toDouble();
    } else if (c.name == "position") {
      // Twice the distance of the centre from the instruction's: in the
      // working plane for a circle, in space otherwise.
      const QJsonObject m = figures["centre"].toObject(), n = report["nominal"].toObject()["centre"].toObject();
      QStringList axes{"x", "y", "z"};
      if (kind == "circle") {
        // A working plane "XY" gives axes x and y; a name not two characters long keeps all three
        // axes.
        const QString plane = report["workingPlane"].toString().toLower();
        if (plane.size() == 2) axes = {plane.left(1), plane.mid(1, 1)};
      }
      double sum = 0;
      v.measured = !m.isEmpty() && !n.isEmpty();
      for (const QString& a : axes) {
        // Any missing coordinate in either centre makes the position not measured.
        v.measured = v.measured && m[a].isDouble() && n[a].isDouble();
        sum += std::pow(m[a].toDouble() - n[a].toDouble(), 2);
      }
      // A centre off by 0.03 and 0.04 lies 0.05 away, so the position is 0.1.
      v.actual = 2 * std::sqrt(sum);
    }
    if (!v.measured && v.error.isEmpty()) v.error = QString("the report holds no %1").arg(c.name);
    if (v.measured) {
      v.deviation = v.actual - c.nominal;
      // outBy stays 0 inside the limits and on them. With limits 24.9 to 25.1, an actual of 25.13
      // gives outBy 0.03.
      if (v.actual > c.UpperLimit())
        v.outBy = v.actual - c.UpperLimit();
      else if (v.actual < c.LowerLimit())
        v.outBy = c.LowerLimit() - v.actual;
      v.in = v.outBy == 0;
    }
    verdicts.push_back(v);
  }
  return verdicts;
}

QJsonObject VerdictJson(const Verdict& v) {
  const Characteristic& c = v.tolerance;
  QJsonObject o{{"characteristic", c.name},
                {"tolerance", c.text},
                {"unit", v.unit},
                {"nominal", c.nominal},
                {"upperLimit", c.UpperLimit()},
                {"lowerLimit", c.LowerLimit()},
                {"evaluatedPoints", v.points}};
  // Only form verdicts carry a criterion.
  if (v.IsForm()) o["criterion"] = v.criterion;
  // An unmeasured verdict carries its error and no actual, deviation or outBy.
  if (!v.measured) {
    o["verdict"] = "not measured";
    o["error"] = v.error;
    return o;
  }
  o["actual"] = v.actual;
  o["deviation"] = v.deviation;
  o["verdict"] = v.in ? "in" : "out";
  o["outBy"] = v.outBy;
  return o;
}

}  // namespace apps
