/*
 * Reads the tolerance words of a program line into a ToleranceSpec, one word per call.
 * IsToleranceToken decides whether a word is a tolerance at all. ReadToleranceToken then checks
 * the key against the known characteristics and against those CharacteristicsOf lists for the
 * line's class, refuses duplicates, and parses the value forms. Every refusal returns a message
 * and leaves spec unchanged; only an accepted word changes it.
 */
#include "apps/reports/Tolerances.h"

#include <QRegularExpression>
#include <cmath>

namespace apps {

namespace {

// The characteristics written with `=` (nominal and tolerance) and with `<=` (a limit).
const QStringList kSized{"diameter", "diameter2", "angle", "x", "y", "z"};
// These keys take only an upper limit, written with <=, and their lower limit is 0.
const QStringList kLimited{"position", "roundness", "cylindricity", "flatness", "straightness", "form"};

// A decimal number as a program writes it: 25, -35, 0.005, .5 (a point, never a comma).
const QString kNumber = R"([+-]?(?:\d+(?:\.\d*)?|\.\d+))";

bool ReadProgramNumber(const QString& text, double& value) {
  static const QRegularExpression number("^" + kNumber + "$");
  if (!number.match(text).hasMatch()) return false;
  bool ok = false;
  value = text.toDouble(&ok);
  // isfinite refuses a digit string long enough to overflow to infinity.
  return ok && std::isfinite(value);
}

}  // namespace

QStringList CharacteristicsOf(const QString& className) {
  if (className == "ScanCircle") return {"diameter", "x", "y", "z", "position", "roundness", "form"};
  if (className == "ScanCircle3D") return {"diameter", "x", "y", "z", "position", "roundness", "form"};
  if (className == "ScanSphere") return {"diameter", "x", "y", "z", "position", "form"};
  if (className == "ScanCylinder") return {"diameter", "cylindricity", "form"};
  if (className == "ScanCone") return {"diameter", "diameter2", "angle", "form"};
  // ScanCircPlane takes the same characteristics as ScanPlane.
  if (className == "ScanPlane" || className == "ScanCircPlane") return {"flatness", "form"};
  if (className == "ScanLine") return {"straightness", "form"};
  if (className == "ScanEllipse" || className == "ScanUnknown") return {"form"};
  return {};
}

bool IsToleranceToken(const QString& token) {
  // Only the leading key and operator are matched here; ReadToleranceToken checks the value.
  static const QRegularExpression word(R"(^([A-Za-z][A-Za-z0-9]*)(=|<=))");
  const QRegularExpressionMatch m = word.match(token);
  // values= is the setup dialog's word, which a scan line never takes.
  return m.hasMatch() && m.captured(1) != "values";
}

QString ReadToleranceToken(const QString& token, const QString& className, ToleranceSpec& spec) {
  // The value may be empty; each branch below checks it.
  static const QRegularExpression word(R"(^([A-Za-z][A-Za-z0-9]*)(<=|=)(.*)$)");
  const QRegularExpressionMatch m = word.match(token);
  if (!m.hasMatch()) return QString("'%1' is no tolerance (CHAR=NOMINAL±TOL, CHAR<=LIMIT, name=, criterion=)").arg(token);
  const QString key = m.captured(1), op = m.captured(2), value = m.captured(3);
  if (key == "name" && op == "=") {
    if (!spec.name.isEmpty()) return "name= is given twice";
    if (value.isEmpty()) return "name= needs a name";
    spec.name = value;
    return {};
  }
  if (key == "criterion" && op == "=") {
    if (spec.criterionGiven) return "criterion= is given twice";
    if (value != "LS" && value != "MZ")
      return QString("criterion=%1: the form criterion is LS (least squares) or MZ (minimum zone)").arg(value);
    spec.criterion = value;
    spec.criterionGiven = true;
    return {};
  }
  // A key must be known at all before it is checked against the class.
  const bool sized = kSized.contains(key), limited = kLimited.contains(key);
  if (!sized && !limited)
    return QString("unknown characteristic '%1' (one of %2)").arg(key, (kSized + kLimited).join(", "));
  const QStringList has = CharacteristicsOf(className);
  if (!has.contains(key))
    return has.isEmpty() ? QString("%1 gives no figure to tolerance ('%2')").arg(className, token)
                         : QString("%1 has no %2 (it has %3)").arg(className, key, has.join(", "));
  // Each characteristic may be toleranced at most once per line.
  for (const Characteristic& c : spec.characteristics)
    if (c.name == key) return QString("%1 is toleranced twice").arg(key);

  Characteristic c;
  c.name = key;
  c.text = token;
  if (limited) {
    if (op != "<=") return QString("'%1': %2 takes an upper limit, %2<=LIMIT").arg(token, key);
    // The limit must be above 0, so "roundness<=0" is refused.
    if (!ReadProgramNumber(value, c.upper) || c.upper <= 0)
      return QString("'%1': the limit must be a number above 0").arg(token);
    c.limit = true;
  } else {
    if (op != "=") return QString("'%1': %2 takes a nominal and a tolerance, %2=NOMINAL±TOL").arg(token, key);
    // NOMINAL±TOL, NOMINAL+-TOL, NOMINAL+UP-LOW.
    static const QRegularExpression symmetric("^(" + kNumber + ")(?:±|\\+-)(" + kNumber + ")$");
    // The upper and lower parts carry no sign. "25+0.2-0.1" gives nominal 25, upper 0.2 and lower
    // 0.1, i.e. limits 25.2 and 24.9. "25+-0.1" matches the symmetric form first.
    static const QRegularExpression asymmetric("^(" + kNumber + R"()\+(\d+(?:\.\d*)?|\.\d+)-(\d+(?:\.\d*)?|\.\d+)$)");
    if (const QRegularExpressionMatch s = symmetric.match(value); s.hasMatch()) {
      double tol = 0;
      if (!ReadProgramNumber(s.captured(1), c.nominal) || !ReadProgramNumber(s.captured(2), tol))
        return QString("'%1': the nominal and the tolerance must be numbers").arg(token);
      if (tol <= 0) return QString("'%1': the tolerance must be above 0").arg(token);
      c.upper = c.lower = tol;
    } else if (const QRegularExpressionMatch a = asymmetric.match(value); a.hasMatch()) {
      if (!ReadProgramNumber(a.captured(1), c.nominal) || !ReadProgramNumber(a.captured(2), c.upper) ||
          !ReadProgramNumber(a.captured(3), c.lower))
        return QString("'%1': the nominal and the limits must be numbers").arg(token);
      // Both parts are unsigned, so the sum is 0 only for a word like "25+0-0", which is refused.
      if (c.upper + c.lower <= 0) return QString("'%1': the upper limit must lie above the lower one").arg(token);
    } else {
      return QString("'%1': write %2=NOMINAL±TOL, %2=NOMINAL+-TOL or %2=NOMINAL+UPPER-LOWER").arg(token, key);
    }
  }
  spec.characteristics.push_back(c);
  return {};
}

}  // namespace apps
